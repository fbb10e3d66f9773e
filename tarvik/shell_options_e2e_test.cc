// The real tarvik program against the stand-in service: the settings of the
// remote shell (-codepage, -env, -workdir) in the Create request and their
// effect on the command, and the values refused before anything is sent;
// the forms of -hostname (IPv6 addresses, a port or scheme refused) and the
// HTTPS port; the password masked in the process list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::TempDir;
using standin::RecordedRequest;
using standin::RunTarvik;

// `options` and then `command`.
std::vector<std::string> with(std::vector<std::string> options, const std::string& command) {
  options.push_back(command);
  return options;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// A service over HTTPS with test certificates made in `dir` (`certificates`
// gets them), or null after a failure of the test.
std::unique_ptr<standin::StandinProcess> httpsService(const TempDir& dir,
                                                      standin::TestCertificates* certificates) {
  auto made = standin::MakeTestCertificates(dir.path());
  EXPECT_TRUE(made.ok()) << made.message();
  if (!made.ok()) return nullptr;
  *certificates = *made;
  return standin::StartService(
      {"--tls-cert", certificates->server_cert, "--tls-key", certificates->server_key});
}

// Each setting reaches the service in the Create request, and the command
// sees it: the variables, the directory, and output in the code page, which
// tarvik passes on unchanged. Sealed NTLM messages carry them the same way.
TEST(ShellOptionsTest, SettingsReachTheShellAndTheCommand) {
  // "日本語" in code page 932.
  const std::string japanese = "\x93\xfa\x96\x7b\x8c\xea";
  for (const std::string auth : {"basic", "ntlm"}) {
    auto service = standin::StartService({"--auth", auth});
    ASSERT_TRUE(service);
    std::vector<std::string> options = {"-codepage", "932", "-env", "A=1", "-env",
                                        "B=x & <y> \"z\"", "-env", "a=2",
                                        "-workdir", "D:\\R&D <new>"};
    if (auth == "ntlm") options.push_back("-ntlm");
    ProcessResult run = RunTarvik(*service, with(options,
                                                 "env=A;out=|;env=B;out=|;env=C;out=|;cwd;out=|;"
                                                 "outcp=\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    EXPECT_EQ(run.exit_status, 0) << auth << ": " << run.out << run.err;
    EXPECT_EQ(run.out, "2|x & <y> \"z\"||D:\\R&D <new>|" + japanese) << auth;

    std::vector<RecordedRequest> creates = service->Requests("create");
    ASSERT_EQ(creates.size(), 1u) << auth;
    EXPECT_EQ(creates[0].options, (std::map<std::string, std::string>{
                                      {"WINRS_CODEPAGE", "932"}, {"WINRS_NOPROFILE", "FALSE"}}));
    EXPECT_EQ(creates[0].environment,
              (Environment{{"A", "1"}, {"B", "x & <y> \"z\""}, {"a", "2"}}));
    EXPECT_EQ(creates[0].workdir, "D:\\R&D <new>");
  }
}

// Without the options the Create asks for the UTF-8 code page and nothing
// else; -codepage 65001 given is the same request.
TEST(ShellOptionsTest, DefaultsAskForNothingMore) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-codepage", "65001"}}) {
    auto service = standin::StartService();
    ASSERT_TRUE(service);
    ProcessResult run = RunTarvik(*service, with(options, "cwd;env=PATH;outcp=\xc3\xa9"));
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out, "\xc3\xa9");
    std::vector<RecordedRequest> creates = service->Requests("create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].options, (std::map<std::string, std::string>{
                                      {"WINRS_CODEPAGE", "65001"}, {"WINRS_NOPROFILE", "FALSE"}}));
    EXPECT_EQ(creates[0].body.find("rsp:Environment"), std::string::npos);
    EXPECT_EQ(creates[0].body.find("rsp:WorkingDirectory"), std::string::npos);
  }
}

// Bad values end the run with status 1 and a line naming the problem, and
// nothing reaches the service.
TEST(ShellOptionsTest, BadValuesAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {{"-codepage", "0"}, "-codepage 0: a code page is a number from 1 to 65535\n", 1},
      {{"-codepage=70000"}, "-codepage 70000: a code page is a number from 1 to 65535\n", 1},
      {{"-env", "A=1", "-env", "PATH"}, "-env \"PATH\": want NAME=VALUE\n", 1},
      {{"-env", "=1"}, "-env \"=1\": the name before \"=\" is empty\n", 1},
      {{"-env", "A=\x1b[0m"},
       "invalid -env value: character U+001B at offset 2 cannot be sent in XML\n", 1},
      {{"-workdir", "C:\\\xff"}, "invalid -workdir value: byte 0xFF at offset 3 is not UTF-8\n",
       1},
  };
  auto service = standin::StartService();
  ASSERT_TRUE(service);
  for (const Case& c : cases) {
    ProcessResult run = RunTarvik(*service, with(c.options, "dir"));
    EXPECT_EQ(run.exit_status, c.status) << c.options[0];
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_TRUE(service->Requests().empty());

  // A number the option parser does not take is an option error.
  ProcessResult word = RunTarvik(*service, with({"-codepage", "utf8"}, "dir"));
  EXPECT_EQ(word.exit_status, 2);
  EXPECT_EQ(word.err.rfind("invalid value \"utf8\" for flag -codepage: parse error\n", 0), 0u);
  EXPECT_TRUE(service->Requests().empty());
}

// A code page within range that the host does not know is the host's to
// refuse: its fault ends the run.
TEST(ShellOptionsTest, AnUnknownCodePageIsRefusedByTheHost) {
  auto service = standin::StartService();
  ASSERT_TRUE(service);
  ProcessResult run = RunTarvik(*service, with({"-codepage", "1"}, "dir"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("The code page 1 is not valid."), std::string::npos) << run.out;
  EXPECT_EQ(service->Actions(), std::vector<std::string>{"create"});
}

// An IPv6 literal, bare, in brackets or with a zone index, reaches a
// service on IPv6 loopback, over HTTPS too, where the certificate names the
// address (IP SAN); the URL carries it in brackets.
TEST(HostnameTest, IPv6Literals) {
  TempDir dir;
  auto certificates = standin::MakeTestCertificates(dir.path());
  ASSERT_TRUE(certificates.ok()) << certificates.message();
  struct Case {
    std::string hostname;
    bool https;
    std::string url_host;
  };
  const Case cases[] = {
      {"::1", false, "[::1]"},         {"[::1]", false, "[::1]"},
      {"::1%lo", false, "[::1%25lo]"}, {"::1", true, "[::1]"},
      {"[::1]", true, "[::1]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--host", "::1"};
    if (c.https) {
      args.insert(args.end(),
                  {"--tls-cert", certificates->server_cert, "--tls-key", certificates->server_key});
    }
    auto service = standin::StartService(args);
    ASSERT_TRUE(service);
    std::vector<std::string> options = {"-hostname", c.hostname};
    if (c.https) options.insert(options.end(), {"-https", "-cacert", certificates->ca_cert});
    ProcessResult run = RunTarvik(*service, with(options, "out=six"));
    EXPECT_EQ(run.exit_status, 0) << c.hostname << (c.https ? " https: " : ": ") << run.out;
    EXPECT_EQ(run.out, "six") << c.hostname;
    std::vector<RecordedRequest> creates = service->Requests("create");
    ASSERT_EQ(creates.size(), 1u) << c.hostname;
    const std::string url = std::string(c.https ? "https" : "http") + "://" + c.url_host + ":" +
                            service->port_text() + "/wsman";
    EXPECT_NE(creates[0].body.find("<a:To>" + url + "</a:To>"), std::string::npos)
        << creates[0].body;
  }
}

// The name check applies to an address as to a name: an IPv4 service
// reached through its IPv4-mapped IPv6 address has a certificate that names
// 127.0.0.1 only, and is refused before any request.
TEST(HostnameTest, CertificateMustNameTheIPv6Address) {
  TempDir dir;
  standin::TestCertificates certificates;
  auto service = httpsService(dir, &certificates);
  ASSERT_TRUE(service);
  ProcessResult run = RunTarvik(
      *service,
      with({"-hostname", "::ffff:127.0.0.1", "-https", "-cacert", certificates.ca_cert}, "dir"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out.rfind("unknown error Post \"https://[::ffff:127.0.0.1]:", 0), 0u) << run.out;
  EXPECT_TRUE(service->Requests().empty());
}

TEST(HostnameTest, PortsAndSchemesInTheHostAreRefused) {
  const std::string kAdvice =
      ": give the host alone; use -port for the port and -https for https\n";
  auto service = standin::StartService();
  ASSERT_TRUE(service);
  for (const std::string& hostname :
       {"127.0.0.1:" + service->port_text(), std::string("http://127.0.0.1"),
        "[::1]:" + service->port_text()}) {
    ProcessResult run = RunTarvik(*service, with({"-hostname", hostname}, "dir"));
    EXPECT_EQ(run.exit_status, 1) << hostname;
    EXPECT_EQ(run.out, "-hostname \"" + hostname + "\"" + kAdvice);
  }
  ProcessResult bad = RunTarvik(*service, with({"-hostname", "fe80::1::2"}, "dir"));
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.out, "-hostname \"fe80::1::2\": not a valid IPv6 address\n");
  EXPECT_TRUE(service->Requests().empty());
}

// -https without -port goes to the usual HTTPS port (nothing listens there
// here: the failure names the URL tried); a -port given wins.
TEST(HostnameTest, HttpsUsesPort5986UnlessAPortIsGiven) {
  TempDir dir;
  standin::TestCertificates certificates;
  auto service = httpsService(dir, &certificates);
  ASSERT_TRUE(service);

  ProcessOptions portless = standin::TarvikOptions(*service, with({"-https", "-insecure"}, "dir"));
  auto port = std::find(portless.argv.begin(), portless.argv.end(), "-port");
  ASSERT_NE(port, portless.argv.end());
  portless.argv.erase(port, port + 2);
  ProcessResult run = RunProcess(portless);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.out.find("Post \"https://127.0.0.1:5986/wsman\""), std::string::npos) << run.out;

  ProcessResult given =
      RunTarvik(*service, with({"-https", "-cacert", certificates.ca_cert}, "out=ok"));
  EXPECT_EQ(given.exit_status, 0) << given.out;
  EXPECT_EQ(given.out, "ok");
  EXPECT_EQ(service->Requests("create").size(), 1u);
}

// While a run goes on, the process list shows the -password values as
// asterisks, in both forms of the option; the run signs in with the real one.
TEST(ProcessListTest, PasswordIsMaskedWhileTheRunGoesOn) {
  const std::string secret = "s3cr3t-Pw";
  auto service = standin::StartService({"--password", secret});
  ASSERT_TRUE(service);
  auto tarvik = standin::TarvikProcess::Start(standin::TarvikOptions(
      *service, {"--password=" + secret + "x", "-password", secret, "silent=1500;out=done"}));
  ASSERT_TRUE(tarvik.ok()) << tarvik.message();

  EXPECT_TRUE(service->AwaitRequests("receive"));
  std::ifstream file("/proc/" + std::to_string((*tarvik)->pid()) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(cmdline.find(secret), std::string::npos) << cmdline;
  EXPECT_NE(cmdline.find(std::string("\0--password=**********\0", 23)), std::string::npos);
  EXPECT_NE(cmdline.find(std::string("\0-password\0*********\0", 21)), std::string::npos);

  EXPECT_EQ((*tarvik)->Wait(), 0) << (*tarvik)->out();
  EXPECT_EQ((*tarvik)->out(), "done");
}

}  // namespace
