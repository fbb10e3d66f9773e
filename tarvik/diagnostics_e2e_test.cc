// The real tarvik program telling what went wrong, against the stand-in
// service: -failstatus on each class of its own failures and on none of the
// other endings, the hint line after the message of each failure a person
// cannot act on from the message alone, and -trace.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/file/file.h"
#include "platform/testing/process.h"
#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/text.h"
#include "remoteshell/ntlm/v2.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using standin::StandinProcess;
using standin::TarvikProcess;

ProcessResult tarvik(const StandinProcess& service, const std::vector<std::string>& args) {
  ProcessOptions options = standin::TarvikOptions(service, args);
  options.timeout_ms = 20000;
  return RunProcess(options);
}

// A loopback port that nothing listens on (just released by this process).
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

// tarvik against `host` and `port` where no stand-in of the test's runs.
ProcessResult tarvikAt(const std::string& host, int port, std::vector<std::string> args) {
  ProcessOptions options;
  options.argv = {standin::BuiltProgram("tarvik/tarvik"), "-hostname", host, "-port",
                  std::to_string(port)};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {{"WINRM_USERNAME", "user"}, {"WINRM_PASSWORD", "pass"}};
  options.timeout_ms = 20000;
  return RunProcess(options);
}

// A self-signed certificate for 127.0.0.1 that expired at the end of 2020,
// and its key, written as PEM to `certificate` and `key`.
bool writeExpiredCertificate(const std::string& certificate, const std::string& key) {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  X509* x509 = X509_new();
  bool ok = pkey != nullptr && x509 != nullptr;
  if (ok) {
    X509_set_version(x509, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 7);
    ASN1_TIME_set_string(X509_getm_notBefore(x509), "20200101000000Z");
    ASN1_TIME_set_string(X509_getm_notAfter(x509), "20201231000000Z");
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("expired"), -1, -1, 0);
    X509_set_issuer_name(x509, name);
    X509_set_pubkey(x509, pkey);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    ok = names != nullptr && X509_add_ext(x509, names, -1) == 1 &&
         X509_sign(x509, pkey, EVP_sha256()) > 0;
    X509_EXTENSION_free(names);
  }
  if (ok) {
    std::FILE* out = std::fopen(certificate.c_str(), "w");
    ok = out != nullptr && PEM_write_X509(out, x509) == 1;
    if (out != nullptr) std::fclose(out);
    out = std::fopen(key.c_str(), "w");
    ok = ok && out != nullptr &&
         PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out != nullptr) std::fclose(out);
  }
  X509_free(x509);
  EVP_PKEY_free(pkey);
  return ok;
}

class DiagnosticsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certificates = standin::MakeTestCertificates(dir_.path());
    ASSERT_TRUE(certificates.ok()) << certificates.message();
    certificates_ = *certificates;
  }
  platform::testing::TempDir dir_;
  standin::TestCertificates certificates_;
};

// Each class of tarvik's own failures ends with -failstatus, and with 1
// without it; the first line stays what it was.
TEST_F(DiagnosticsE2eTest, OwnFailuresEndWithIt) {
  struct Case {
    std::string name;
    std::vector<std::string> service;
    std::vector<std::string> options;  // before the command
    std::string first_line_prefix;
  };
  const std::string refused = std::to_string(closedPort());
  const Case cases[] = {
      {"refused port", {}, {"-port", refused}, "unknown error Post \"http://127.0.0.1:" + refused},
      {"wrong password", {}, {"-password", "wrong"},
       "http response error: 401 - invalid content type"},
      {"fault", {"--fault", "create:http500"}, {}, "http error 500: <"},
      {"not WinRM", {"--fault", "create:html=501"}, {},
       "http response error: 501 - invalid content type"},
      {"certificate not trusted",
       {"--tls-cert", certificates_.server_cert, "--tls-key", certificates_.server_key},
       {"-https", "-cacert", certificates_.other_ca_cert},
       "unknown error Post \"https://127.0.0.1:"},
      {"connection lost in the run", {"--fault", "receive:drop@2"}, {}, "first"},
      {"bad option value", {}, {"-codepage", "0"}, "-codepage 0: a code page is a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& status : {std::string(), std::string("3")}) {
      auto service = standin::StartService(c.service);  // its faults counted afresh
      ASSERT_NE(service, nullptr);
      std::vector<std::string> args = c.options;
      if (!status.empty()) args.insert(args.begin(), {"-failstatus", status});
      args.push_back("out=first\\n;silent=20;out=x");
      ProcessResult result = tarvik(*service, args);
      EXPECT_EQ(result.exit_status, status.empty() ? 1 : 3) << result.out;
      EXPECT_EQ(firstLine(result.out).rfind(c.first_line_prefix, 0), 0u) << result.out;
    }
  }
}

// What is not tarvik's own failure keeps its status.
TEST_F(DiagnosticsE2eTest, OtherEndingsKeepTheirStatus) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  ProcessResult exited = tarvik(*service, {"-failstatus", "3", "out=x;exit=1"});
  EXPECT_EQ(exited.exit_status, 1);
  EXPECT_EQ(exited.out, "x");
  ProcessResult deadline =
      tarvik(*service, {"-failstatus", "3", "-deadline", "500ms", "silent=60000"});
  EXPECT_EQ(deadline.exit_status, 124);
  EXPECT_EQ(deadline.out, "deadline of 500ms exceeded\n");
  ProcessResult usage = tarvik(*service, {"-failstatus", "3", "-nosuchoption", "dir"});
  EXPECT_EQ(usage.exit_status, 2);

  auto running = TarvikProcess::Start(
      standin::TarvikOptions(*service, {"-failstatus", "3", "out=before\\n;silent=60000"}));
  ASSERT_TRUE(running.ok()) << running.message();
  ASSERT_TRUE((*running)->AwaitOutput("before\n"));
  (*running)->Send(SIGTERM);
  EXPECT_EQ((*running)->Wait(), 128 + SIGTERM);
}

// Each failure's first line stays as it was; the hint follows it.
TEST_F(DiagnosticsE2eTest, FailuresGetTheirHint) {
  struct Case {
    std::string name;
    std::vector<std::string> service;
    std::vector<std::string> options;  // before the command
    std::string first_line_prefix;
    std::string hint;  // "PORT" stands for the service's port
  };
  const std::string expired_cert = dir_.file("expired.pem");
  const std::string expired_key = dir_.file("expired.key");
  ASSERT_TRUE(writeExpiredCertificate(expired_cert, expired_key));
  const std::vector<std::string> tls = {"--tls-cert", certificates_.server_cert, "--tls-key",
                                        certificates_.server_key};
  const std::string k401 = "http response error: 401 - invalid content type";
  const std::string tlsFailed = "unknown error Post \"https://127.0.0.";
  const Case cases[] = {
      {"wrong password under Basic", {}, {"-password", "wrong"}, k401,
       "hint: the service refused the Basic logon of user (wrong password, or an account it "
       "does not accept)"},
      {"wrong password under NTLM", {"--auth", "ntlm"},
       {"-ntlm", "-username", "CORP\\alice", "-password", "wrong"}, k401,
       "hint: the service refused the NTLM logon of CORP\\alice (wrong password, or an account "
       "it does not accept)"},
      {"Basic against a Negotiate-only service", {"--auth", "negotiate", "--encrypt"}, {}, k401,
       "hint: the service refused Basic; it offers Negotiate: try -ntlm"},
      {"no credentials", {}, {"-username=", "-password="}, k401,
       "hint: the service refused Basic without a user name and password: give -username and "
       "-password, or set WINRM_USERNAME and WINRM_PASSWORD"},
      {"NTLM against a Basic-only service", {}, {"-ntlm"}, k401,
       "hint: the service offers only Basic, and -ntlm sends no password in clear over plain "
       "http, so no credentials were sent: leave out -ntlm, or use -https"},
      {"not a WinRM service", {"--fault", "create:html=501"}, {},
       "http response error: 501 - invalid content type",
       "hint: the service at http://127.0.0.1:PORT/wsman answered 501 without SOAP: is it a "
       "WinRM endpoint (path /wsman, port 5985 for http, 5986 for https)?"},
      {"a fault", {"--fault", "command:http500"}, {}, "http error 500: <?xml",
       "hint: fault s:Receiver w:InternalError: The stand-in was told to fail this request. "
       "(WSManFault 2150858751)"},
      {"certificate not trusted", tls, {"-https"}, tlsFailed,
       "hint: the service's certificate (CN=localhost, issued by CN=Stand-in Test CA) is not "
       "issued by an authority this system trusts: give the one that issued it with -cacert "
       "FILE, or -insecure to skip verification"},
      {"certificate of another authority", tls, {"-https", "-cacert", certificates_.other_ca_cert},
       tlsFailed,
       "hint: the service's certificate (CN=localhost, issued by CN=Stand-in Test CA) is not "
       "issued by an authority of -cacert: give the one that issued it, or -insecure to skip "
       "verification"},
      {"name mismatch", {"--host", "127.0.0.2", tls[0], tls[1], tls[2], tls[3]},
       {"-hostname", "127.0.0.2", "-https", "-cacert", certificates_.ca_cert}, tlsFailed,
       "hint: the service's certificate is not for 127.0.0.2: it names localhost, 127.0.0.1, "
       "::1; give one of its names as -hostname, or -insecure to skip verification"},
      {"expired certificate", {"--tls-cert", expired_cert, "--tls-key", expired_key},
       {"-https", "-cacert", expired_cert}, tlsFailed,
       "hint: the service's certificate (CN=expired, self-signed) expired on 2020-12-31 "
       "00:00:00 UTC: the host needs a new one (or check this machine's clock); -insecure "
       "skips verification"},
      {"handshake refused", {}, {"-https", "-insecure"}, tlsFailed,
       "hint: the TLS handshake with 127.0.0.1 port PORT failed: does it serve https there?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = standin::StartService(c.service);
    ASSERT_NE(service, nullptr);
    std::vector<std::string> args = c.options;
    args.push_back("out=x");
    ProcessResult result = tarvik(*service, args);
    EXPECT_EQ(result.exit_status, 1) << result.out;
    std::string hint = c.hint;
    if (size_t port = hint.find("PORT"); port != std::string::npos) {
      hint.replace(port, 4, service->port_text());
    }
    const size_t end = result.out.find('\n');
    ASSERT_NE(end, std::string::npos) << result.out;
    EXPECT_EQ(result.out.rfind(c.first_line_prefix, 0), 0u) << result.out;
    EXPECT_EQ(result.out.substr(end + 1), hint + "\n");
  }
}

// A port that takes no connection: the host and port tried, and the stock
// ports when the scheme and the port do not go together.
TEST_F(DiagnosticsE2eTest, RefusedPortsGetTheirHint) {
  const int closed = closedPort();
  struct Case {
    std::string host;
    int port;
    std::vector<std::string> options;
    std::string hint;
  };
  // Addresses of their own on loopback, where nothing listens on the stock
  // ports.
  const Case cases[] = {
      {"127.0.0.1", closed, {},
       "hint: nothing accepted a connection at 127.0.0.1 port " + std::to_string(closed) +
           ": is the WinRM service listening there (and not behind a firewall)?"},
      {"127.0.59.85", 5985, {"-https"},
       "hint: nothing accepted a connection at 127.0.59.85 port 5985: is the WinRM service "
       "listening there (and not behind a firewall)? With -https on 5985: the stock ports are "
       "5985 for http and 5986 for https"},
      {"127.0.59.86", 5986, {},
       "hint: nothing accepted a connection at 127.0.59.86 port 5986: is the WinRM service "
       "listening there (and not behind a firewall)? With plain http on 5986: the stock ports "
       "are 5985 for http and 5986 for https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), {"-failstatus", "3"});
    args.push_back("dir");
    ProcessResult result = tarvikAt(c.host, c.port, args);
    EXPECT_EQ(result.exit_status, 3) << result.out;
    const std::string scheme = c.options.empty() ? "http" : "https";
    EXPECT_EQ(result.out.rfind("unknown error Post \"" + scheme + "://" + c.host + ":", 0), 0u)
        << result.out;
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), c.hint + "\n");
  }
}

// A service on the other scheme's stock port: plain http to an https
// listener on 5986, and -https to an http one on 5985.
TEST_F(DiagnosticsE2eTest, StockPortMixUpsGetTheirHint) {
  auto https = StandinProcess::Start({"--host", "127.0.58.86", "--port", "5986", "--tls-cert",
                                      certificates_.server_cert, "--tls-key",
                                      certificates_.server_key});
  auto http = StandinProcess::Start({"--host", "127.0.58.85", "--port", "5985"});
  if (!https.ok() || !http.ok()) GTEST_SKIP() << "a stock port is taken on its address";
  ProcessResult plain = tarvikAt("127.0.58.86", 5986, {"dir"});
  EXPECT_EQ(plain.exit_status, 1);
  EXPECT_EQ(firstLine(plain.out).rfind("unknown error Post \"http://127.0.58.86:5986/wsman\": EOF",
                                       0),
            0u)
      << plain.out;
  EXPECT_EQ(plain.out.substr(plain.out.find('\n') + 1),
            "hint: the service at 127.0.58.86 port 5986 closed the connection without "
            "answering; the stock ports are 5985 for http and 5986 for https: try -https\n");
  ProcessResult secure = tarvikAt("127.0.58.85", 5985, {"-https", "dir"});
  EXPECT_EQ(secure.exit_status, 1);
  EXPECT_EQ(secure.out.substr(secure.out.find('\n') + 1),
            "hint: the TLS handshake with 127.0.58.85 port 5985 failed: does it serve https "
            "there? (the stock ports are 5985 for http and 5986 for https)\n");
}

std::string hex(std::string_view bytes, bool upper = false) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

// A sealed NTLM run traced to a file, as a stock host takes it: each kind of
// event is there in order, and nothing that must stay secret is, in any of
// the forms it could take.
TEST_F(DiagnosticsE2eTest, TraceOfASealedNtlmRun) {
  const std::string password = "Tr4ce-Pa55word";
  const std::string input = "Secret-Input-Bytes-91c2\nsecond line of it\n";
  auto service = standin::StartService({"--auth", "negotiate", "--encrypt", "--user", "alice",
                               "--password", password, "--record-session-key", "--fault",
                               "receive:optimeout@1"});
  ASSERT_NE(service, nullptr);
  const std::string trace_file = dir_.file("trace.txt");
  ProcessOptions options = standin::TarvikOptions(
      *service, {"-ntlm", "-username", "CORP\\alice", "-password", password, "-trace",
                 trace_file, "cat"});
  options.stdin_mode = platform::testing::StdinMode::kBytes;
  options.stdin_bytes = input;
  options.timeout_ms = 20000;
  ProcessResult result = RunProcess(options);
  ASSERT_EQ(result.exit_status, 0) << result.out;
  ASSERT_EQ(result.out, input);
  platform::Result<std::string> trace = platform::ReadWholeFile(trace_file);
  ASSERT_TRUE(trace.ok()) << trace.message();

  // Each kind of event, in the order of the run.
  const std::string url = "http://127.0.0.1:" + service->port_text() + "/wsman";
  const std::vector<std::string> events = {
      "tarvik 1.2: the command line \"cat\" at " + url,
      "sign-in: NTLM, as CORP\\alice, once per connection, messages sealed",
      "request POST " + url + " Create",
      "connection opened to 127.0.0.1 port " + service->port_text(),
      "auth NTLM: request without credentials or body answered 401, offering Negotiate",
      "auth NTLM: NEGOTIATE message (type 1) under Negotiate",
      "auth NTLM: CHALLENGE message (type 2) in a 401",
      "auth NTLM: AUTHENTICATE message (type 3) with the message, sealed",
      "answer to Create: 200 application/soap+xml",
      " Command shell ",
      " Receive shell ",
      " Delete shell ",
      "clean-up: shell deleted",
      "end: the command's exit code 0",
  };
  standin::ExpectTraceEventsInOrder(*trace, events);
  // The input's Sends and the Receives go side by side.
  for (const std::string& event :
       {std::string(" Send shell "),
        std::string("fault s:Receiver w:TimedOut: The WS-Management service cannot complete "
                    "the operation within the time specified in OperationTimeout. (WSManFault "
                    "2150858793)"),
        std::string("retry: no output within the operation timeout; Receive again")}) {
    EXPECT_NE(trace->find(event), std::string::npos) << "no \"" << event << "\" in\n" << *trace;
  }
  // Every line starts with its time in milliseconds.
  for (size_t line = 0; line < trace->size(); line = trace->find('\n', line) + 1) {
    EXPECT_NE(trace->substr(line, trace->find('\n', line) - line).find(" ms "),
              std::string::npos);
  }
  EXPECT_NE(trace->find(", sealed\n"), std::string::npos);

  // What must not be there: the password, its NT and NTLMv2 hashes, the
  // logon's session key, the input and output bytes, an Authorization value.
  auto crypto = remoteshell::ntlm::NtlmCrypto::Shared();
  ASSERT_TRUE(crypto.ok()) << crypto.message();
  auto nt_hash = (*crypto)->Md4(remoteshell::ntlm::Utf16le(password));
  ASSERT_TRUE(nt_hash.ok());
  auto v2_hash = remoteshell::ntlm::NTOWFv2(**crypto, password, "alice", "CORP");
  ASSERT_TRUE(v2_hash.ok());
  std::vector<std::string> secrets = {password, *nt_hash, *v2_hash, input, "Secret-Input",
                                      "second line", platform::base64::Encode(input),
                                      "Authorization", "TlRMTVNT"};
  for (const std::string& key : {*nt_hash, *v2_hash}) {
    secrets.push_back(hex(key));
    secrets.push_back(hex(key, true));
  }
  std::vector<std::string> session_keys;
  for (const standin::RecordedRequest& request : service->Requests()) {
    if (!request.session_key.empty()) session_keys.push_back(request.session_key);
  }
  ASSERT_FALSE(session_keys.empty());
  for (const std::string& key : session_keys) {
    secrets.push_back(key);
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    secrets.push_back(upper);
    std::string raw;
    for (size_t i = 0; i + 1 < key.size(); i += 2) {
      raw += static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16));
    }
    secrets.push_back(raw);
    secrets.push_back(platform::base64::Encode(raw));
  }
  standin::ExpectTraceHoldsNone(*trace, secrets);
}

// A trace file that cannot be opened fails the run before anything is sent.
TEST_F(DiagnosticsE2eTest, UnopenableTraceFileIsAnErrorBeforeAnyRequest) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  const std::string missing = dir_.file("no/such/dir/trace.txt");
  ProcessResult result =
      tarvik(*service, {"-failstatus", "3", "-trace", missing, "out=never"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, "open " + missing + ": no such file or directory\n");
  EXPECT_TRUE(service->Requests().empty());
}

}  // namespace
