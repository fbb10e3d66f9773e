#include "standin/standin_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"

namespace standin {
namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::TempDir;

const char kCreate[] =
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><env:Header>"
    "<a:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Create</a:Action>"
    "<a:MessageID>uuid:1</a:MessageID></env:Header><env:Body/></env:Envelope>";

ProcessResult curl(std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                  "-H", "Content-Type: application/soap+xml;charset=UTF-8",
                  "--data-binary", kCreate};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  return RunProcess(options);
}

// A service that cannot start says why: its own error is in the message.
TEST(Standin, AFailedStartNamesTheServicesError) {
  unsetenv("STANDIN_STDERR");
  auto service = StandinProcess::Start({"--kerberos-keytab"});
  ASSERT_FALSE(service.ok());
  EXPECT_NE(service.message().find("ended its output"), std::string::npos) << service.message();
  EXPECT_NE(service.message().find("--kerberos-keytab: expected one argument"), std::string::npos)
      << service.message();
}

TEST(Standin, DemandsBasicCredentialsAndRecordsRequests) {
  auto service = StandinProcess::Start();
  ASSERT_TRUE(service.ok()) << service.message();
  std::string url = "http://127.0.0.1:" + (*service)->port_text() + "/wsman";
  EXPECT_EQ(curl({url}).out, "401");
  EXPECT_EQ(curl({"-u", "user:wrong", url}).out, "401");
  EXPECT_EQ(curl({"-u", "user:pass", url}).out, "200");
  auto requests = (*service)->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].action, "create");
  EXPECT_EQ(requests[2].headers["Authorization"], "Basic dXNlcjpwYXNz");
}

TEST(Standin, ServesHttpsWithTestCertificates) {
  TempDir dir;
  auto certs = MakeTestCertificates(dir.path());
  ASSERT_TRUE(certs.ok()) << certs.message();
  auto service = StandinProcess::Start(
      {"--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
  ASSERT_TRUE(service.ok()) << service.message();
  std::string url = "https://127.0.0.1:" + (*service)->port_text() + "/wsman";
  EXPECT_EQ(curl({"-u", "user:pass", "--cacert", certs->ca_cert, url}).out, "200");
  EXPECT_EQ(curl({"-u", "user:pass", "--cacert", certs->other_ca_cert, url}).out, "000");
}

// Another NTLM client than ours authenticates against the stand-in.
TEST(StandinNtlm, CurlAuthenticatesAsASecondClient) {
  // Without curl the test is skipped and does not count as a failure.
  if (access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "no curl";
  auto service = StandinProcess::Start({"--auth", "ntlm"});
  ASSERT_TRUE(service.ok()) << service.message();
  const std::string url = "http://127.0.0.1:" + (*service)->port_text() + "/wsman";
  const char kCreate[] =
      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><env:Header>"
      "<a:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Create</a:Action>"
      "<a:MessageID>uuid:1</a:MessageID></env:Header><env:Body/></env:Envelope>";
  struct Case {
    const char* credentials;
    // The status of the last response. The 401 answers that carry the NTLM challenge along the way
    // do not show.
    const char* status;
  } cases[] = {{"user:pass", "200"}, {"user:wrong", "401"}, {"OTHER\\user:pass", "200"}};
  // The third case names a domain, OTHER, before the user and must still be accepted.
  for (const Case& c : cases) {
    platform::testing::ProcessOptions options;
    options.argv = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--ntlm",
                    "-u", c.credentials, "-H", "Content-Type: application/soap+xml;charset=UTF-8",
                    "--data-binary", kCreate, url};
    EXPECT_EQ(platform::testing::RunProcess(options).out, c.status) << c.credentials;
  }
}

}  // namespace
}  // namespace standin
