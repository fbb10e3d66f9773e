// Certificate sign-in end to end: the real tarvik program with -cert and
// -key against the stand-in service over HTTPS in certificate mode
// (standin/certificate_auth.py), with the certificate and key that
// `tarvik -gencert` writes used as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/testing/prepared_once.h"
#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"
#include "tarvik/certgen.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using platform::testing::TempDir;
using standin::StandinProcess;

constexpr char kMutual[] = "http://schemas.dmtf.org/wbem/wsman/1/wsman/secprofile/https/mutual";
constexpr char kHint[] =
    "hint: the host did not accept the client certificate; it needs certificate sign-in "
    "enabled (Auth/Certificate), the certificate's issuer among its trusted roots, and a "
    "mapping of the issuer's thumbprint and the certificate's UPN to a local account\n";

// What the service recorded of a request's certificate under `name`, or "".
std::string seen(const standin::RecordedRequest& request, const std::string& name) {
  auto found = request.certificate.find(name);
  return found == request.certificate.end() ? "" : found->second;
}

ProcessResult runIn(const std::string& dir, std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.cwd = dir;
  options.timeout_ms = 60000;
  return RunProcess(options);
}

// Client certificates, each in a folder of its own as -gencert writes them
// (cert.cer, priv.pem), the server's certificates, and the thumbprints the
// service maps.
class CertE2eTest : public platform::testing::PreparedOnceTest<CertE2eTest> {
 protected:
  void Prepare() override {
    dir_ = new TempDir();
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{
             {"gen", "2048"}, {"big", "4096"}, {"small", "1024"}, {"unmapped", "2048"}}) {
      const std::string folder = dir_->file(name);
      ASSERT_EQ(runIn(dir_->path(), {"/bin/mkdir", folder}).exit_status, 0);
      ProcessResult made =
          runIn(folder, {standin::BuiltProgram("tarvik/tarvik"), "-gencert", "-certsize", size});
      ASSERT_EQ(made.exit_status, 0) << made.out;
    }
    // An expired one, by the same generator.
    tarvik::CertConfig config;
    config.Subject.common_name = "winrm client cert";
    config.ValidFrom = std::chrono::sys_days{std::chrono::year{2020} / 1 / 1};
    config.ValidFor = 24h * 365;
    config.SizeT = 2048;
    platform::Result<tarvik::CertPem> expired = tarvik::NewCert(config);
    ASSERT_TRUE(expired.ok());
    ASSERT_TRUE(platform::WriteWholeFile(dir_->file("expired.cer"), expired->cert, 0644).ok());
    ASSERT_TRUE(platform::WriteWholeFile(dir_->file("expired.pem"), expired->key, 0600).ok());
    config.ValidFrom = std::chrono::sys_days{std::chrono::year{2099} / 1 / 1};
    platform::Result<tarvik::CertPem> future = tarvik::NewCert(config);
    ASSERT_TRUE(future.ok());
    ASSERT_TRUE(platform::WriteWholeFile(dir_->file("future.cer"), future->cert, 0644).ok());
    ASSERT_TRUE(platform::WriteWholeFile(dir_->file("future.pem"), future->key, 0600).ok());
    ASSERT_TRUE(platform::WriteWholeFile(dir_->file("huge.pem"), std::string(2 << 20, 'A'), 0644)
                    .ok());
    ProcessResult encrypted =
        runIn(dir_->path(), {"/usr/bin/openssl", "pkcs8", "-topk8", "-v2", "aes256", "-in", "gen/priv.pem",
                             "-out", "encrypted.pem", "-passout", "pass:secret"});
    ASSERT_EQ(encrypted.exit_status, 0) << encrypted.err;

    platform::Result<standin::TestCertificates> server =
        standin::MakeTestCertificates(dir_->path());
    ASSERT_TRUE(server.ok()) << server.message();
    server_ = new standin::TestCertificates(*server);
  }

  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }

  // The SHA-1 thumbprint as the README tells to print it.
  static std::string thumbprint(const std::string& certificate) {
    ProcessResult printed = runIn(dir_->path(), {"/usr/bin/openssl", "x509", "-noout", "-fingerprint",
                                                 "-sha1", "-in", certificate});
    EXPECT_EQ(printed.exit_status, 0);
    const size_t equals = printed.out.find('=');
    return printed.out.substr(equals + 1, printed.out.find('\n') - equals - 1);
  }

  // The stand-in in certificate mode, trusting the certificate of the
  // folder `name` and, with `mapped`, mapping it. (The certificates -gencert
  // writes all have the same subject and issuer name, which the TLS
  // library's trust store cannot tell apart: one is trusted at a time.)
  static std::unique_ptr<StandinProcess> startService(const std::string& name = "gen",
                                                      bool mapped = true,
                                                      std::vector<std::string> more = {}) {
    const std::string certificate = dir_->file(name) + "/cert.cer";
    std::vector<std::string> args = {"--tls-cert", server_->server_cert, "--tls-key",
                                     server_->server_key, "--auth",     "certificate",
                                     "--trust",    certificate};
    if (mapped) {
      args.insert(args.end(), {"--cert-map", thumbprint(certificate) + ",winrm client cert"});
    }
    args.insert(args.end(), more.begin(), more.end());
    platform::Result<std::unique_ptr<StandinProcess>> service = StandinProcess::Start(args);
    EXPECT_TRUE(service.ok()) << service.message();
    return service.ok() ? std::move(*service) : nullptr;
  }

  // tarvik against `service` with `options` before the command.
  static ProcessResult tarvik(const StandinProcess& service, std::vector<std::string> options,
                              const std::string& command, const std::string& input = "") {
    options.push_back(command);
    ProcessOptions process = standin::TarvikOptions(service, options);
    process.stdin_mode = input.empty() ? StdinMode::kDevNull : StdinMode::kBytes;
    process.stdin_bytes = input;
    process.cwd = dir_->path();
    process.timeout_ms = 20000;
    return RunProcess(process);
  }

  // -https trusting the service's CA, and the certificate and key of the
  // folder `name`.
  static std::vector<std::string> with(const std::string& name) {
    return {"-https", "-cacert", server_->ca_cert, "-cert", dir_->file(name) + "/cert.cer",
            "-key", dir_->file(name) + "/priv.pem"};
  }

  static TempDir* dir_;
  static standin::TestCertificates* server_;
};

TempDir* CertE2eTest::dir_ = nullptr;
standin::TestCertificates* CertE2eTest::server_ = nullptr;

TEST_F(CertE2eTest, RunsWithTheCertificateGencertWrites) {
  for (const char* name : {"gen", "big"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<StandinProcess> service = startService(name);
    ASSERT_NE(service, nullptr);
    ProcessResult run =
        tarvik(*service, with(name), "out=before\\n;err=oops;cat;exit=3", "typed input\n");
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_EQ(run.out, "before\ntyped input\n");
    EXPECT_EQ(run.err, "oops");

    // One TLS handshake per connection, and the connections kept alive: the
    // receive loop and the input each hold one at most.
    std::vector<standin::RecordedRequest> requests = service->Requests();
    std::set<int> connections;
    for (const standin::RecordedRequest& request : requests) connections.insert(request.conn);
    EXPECT_GE(requests.size(), 5u);
    EXPECT_LE(connections.size(), 2u);

    // A run that is stopped sends the Signal too.
    std::vector<std::string> stop = with(name);
    stop.insert(stop.end(), {"-deadline", "1s"});
    ProcessResult stopped = tarvik(*service, stop, "out=x;silent=5000");
    EXPECT_EQ(stopped.exit_status, 124) << stopped.out;

    std::set<std::string> actions;
    for (const standin::RecordedRequest& request : service->Requests()) {
      SCOPED_TRACE(request.action);
      actions.insert(request.action);
      ASSERT_EQ(request.headers.count("Authorization"), 1u);
      EXPECT_EQ(request.headers.at("Authorization"), kMutual);
      for (const auto& [header, value] : request.headers) {
        EXPECT_EQ(value.find("Basic"), std::string::npos) << header;
      }
      EXPECT_EQ(seen(request, "upn"), "winrm client cert");
      EXPECT_EQ(seen(request, "account"), "user");
    }
    EXPECT_EQ(actions, (std::set<std::string>{"create", "command", "receive", "send", "signal",
                                              "delete"}));
  }
}

// A PowerShell script signed in with the certificate: the script arrives
// as typed, its records come out as text, one cut across two answers.
TEST_F(CertE2eTest, RunsAPowerShellScript) {
  std::unique_ptr<StandinProcess> service = startService();
  ASSERT_NE(service, nullptr);
  const std::string script =
      "out=caf\xc3\xa9 & 'q';verbose=v;split=<S S=\"Err;error=disk full;exit=4";
  std::vector<std::string> options = with("gen");
  options.push_back("-ps");
  ProcessResult run = tarvik(*service, options, script);
  EXPECT_EQ(run.exit_status, 4) << run.out;
  EXPECT_EQ(run.out, "caf\xc3\xa9 & 'q'\r\n");
  EXPECT_EQ(run.err, std::string("VERBOSE: v\r\ndisk full\r\n") + standin::kWriteErrorTail);
  std::vector<standin::RecordedRequest> commands = service->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].script, script);
  EXPECT_TRUE(commands[0].script_prefixed);
  EXPECT_EQ(seen(commands[0], "account"), "user");
  EXPECT_EQ(commands[0].headers.at("Authorization"), kMutual);
}

TEST_F(CertE2eTest, RefusedBeforeAnythingIsSent) {
  const std::string d = dir_->path() + "/";
  const std::vector<std::string> secure = {"-https", "-cacert", server_->ca_cert};
  const auto files = [&](const std::string& cert, const std::string& key) {
    std::vector<std::string> options = secure;
    options.insert(options.end(), {"-cert", d + cert, "-key", d + key});
    return options;
  };
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"-https", "-cert", d + "gen/cert.cer"}, "-cert and -key go together"},
      {{"-https", "-key", d + "gen/priv.pem"}, "-cert and -key go together"},
      {{"-cert", d + "gen/cert.cer", "-key", d + "gen/priv.pem"}, "-cert needs -https"},
      {{"-https", "-ntlm", "-cert", d + "gen/cert.cer", "-key", d + "gen/priv.pem"},
       "-cert excludes -ntlm"},
      {{"-https", "-kerberos", "-cert", d + "gen/cert.cer", "-key", d + "gen/priv.pem"},
       "-cert excludes -kerberos"},
      {files("missing.cer", "gen/priv.pem"), "open " + d + "missing.cer: no such file or directory"},
      {files("gen/cert.cer", "missing.pem"), "open " + d + "missing.pem: no such file or directory"},
      {files("huge.pem", "gen/priv.pem"), "read " + d + "huge.pem: larger than 1048576 bytes"},
      {files("gen/priv.pem", "gen/priv.pem"),
       "no certificate in " + d + "gen/priv.pem (a PEM \"CERTIFICATE\" block)"},
      {files("gen/cert.cer", "gen/cert.cer"),
       "no private key in " + d + "gen/cert.cer (a PEM \"PRIVATE KEY\", \"RSA PRIVATE KEY\" or "
       "\"EC PRIVATE KEY\" block)"},
      {files("gen/cert.cer", "big/priv.pem"),
       "the private key in " + d + "big/priv.pem does not belong to the certificate in " + d +
       "gen/cert.cer"},
      {files("gen/cert.cer", "encrypted.pem"),
       d + "encrypted.pem: encrypted private keys are not supported"},
      {files("expired.cer", "expired.pem"),
       "the certificate in " + d + "expired.cer has expired: it was valid until "
       "2020-12-31 00:00:00 UTC"},
      {files("future.cer", "future.pem"),
       "the certificate in " + d + "future.cer is not valid yet: it is valid from "
       "2099-01-01 00:00:00 UTC"},
      {files("small/cert.cer", "small/priv.pem"),
       "the key of " + d + "small/cert.cer is too small for a client certificate: RSA of 1024 "
       "bits, where the TLS library's security level 2 asks for 2048 bits or more"},
  };
  std::unique_ptr<StandinProcess> service = startService();
  ASSERT_NE(service, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ProcessResult run = tarvik(*service, c.options, "hostname");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, c.message + "\n");
  }
  EXPECT_TRUE(service->Requests().empty());
}

TEST_F(CertE2eTest, RefusedCertificateGetsTheHint) {
  struct Case {
    std::string name;
    std::vector<std::string> service;  // more options
    std::vector<std::string> options;
    std::string out_prefix;
    bool hint;
    std::string refused;  // as the service recorded it
  };
  const std::vector<std::string> basic = {"-https", "-cacert", server_->ca_cert};
  const Case cases[] = {
      {"unmapped",
       {},
       with("unmapped"),
       "http response error: 401 - invalid content type\n",
       true,
       "no mapping"},
      {"access denied fault",
       {"--cert-refusal", "fault"},
       with("unmapped"),
       "http error 500: <",
       true,
       "no mapping"},
      {"Basic without a certificate",
       {},
       basic,
       "http response error: 401 - invalid content type\n",
       false,
       "a Basic header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<StandinProcess> service = startService("unmapped", false, c.service);
    ASSERT_NE(service, nullptr);
    ProcessResult run = tarvik(*service, c.options, "hostname");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out.rfind(c.out_prefix, 0), 0u) << run.out;
    const std::string hint = kHint;
    const bool hinted =
        run.out.size() > hint.size() && run.out.compare(run.out.size() - hint.size(), hint.size(), hint) == 0;
    EXPECT_EQ(hinted, c.hint) << run.out;
    std::vector<standin::RecordedRequest> requests = service->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, "create");
    EXPECT_EQ(seen(requests[0], "refused"), c.refused);
  }
}

TEST_F(CertE2eTest, UntrustedServerIsStillRefused) {
  std::unique_ptr<StandinProcess> service = startService();
  ASSERT_NE(service, nullptr);
  std::vector<std::string> options = with("gen");
  options[2] = server_->other_ca_cert;  // -cacert of another authority
  ProcessResult run = tarvik(*service, options, "hostname");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out.rfind("unknown error ", 0), 0u) << run.out;
  // The hint is the TLS failure's, not the one of a refused certificate.
  EXPECT_EQ(run.out.find(kHint), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nhint: the service's certificate (CN=localhost, issued by "
                         "CN=Stand-in Test CA) is not issued by an authority of -cacert"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(service->Requests().empty());
}

}  // namespace
