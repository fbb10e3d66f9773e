// tarvik -kerberos end to end: the real program against the stand-in
// (standin/kerberos_signin.py, which accepts with its own keytab through
// python3-gssapi and seals with its own code) and a real KDC on loopback
// (standin/test_realm.h): both schemes, sealing over HTTP, channel binding
// over HTTPS, the three sources of credentials, service principal forms,
// delegation, a replayed token, the service's faults and the errors a user sees.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "platform/file/file.h"
#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"
#include "standin/test_realm.h"

namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using standin::HeaderOf;
using standin::RecordedRequest;
using standin::TestRealm;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The service by the name its principal has (HTTP/localhost), and no
// account in the environment: a run signs in with a ticket or with the
// -username and -password it is given.
const standin::TarvikTarget kLocalhost{"localhost", false};

std::string encryptedType(const std::string& protocol) {
  return "multipart/encrypted;protocol=\"application/HTTP-" + protocol +
         "-session-encrypted\";boundary=\"Encrypted Boundary\"";
}

class KerberosRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::Result<TestRealm*> realm = TestRealm::Shared();
    ASSERT_TRUE(realm.ok()) << realm.message();
    realm_ = *realm;
  }

  void SetUp() override {
    ASSERT_NE(realm_, nullptr);
    realm_->Kdestroy();
    ASSERT_TRUE(realm_->Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  }

  void start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--auth", "kerberos", "--kerberos-keytab",
                               realm_->service_keytab(), "--record-answers"});
    auto service = standin::StandinProcess::Start(args);
    ASSERT_TRUE(service.ok()) << service.message();
    service_ = std::move(*service);
  }

  ProcessResult Run(const std::string& command, std::vector<std::string> extra = {},
                    std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
                    std::string stdin_bytes = "", StdinMode stdin_mode = StdinMode::kDevNull) {
    extra.insert(extra.begin(), "-kerberos");
    extra.push_back(command);
    ProcessOptions options = standin::TarvikOptions(*service_, extra, kLocalhost);
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.stdin_mode = stdin_bytes.empty() ? stdin_mode : StdinMode::kBytes;
    options.stdin_bytes = std::move(stdin_bytes);
    return RunProcess(options);
  }

  // Per connection: a request with neither credentials nor body, the token
  // with an empty body, then only sealed messages without credentials (a
  // 401 may start that over); nothing of SOAP crossed in clear, either way.
  void expectSealedSignInPerConnection(const std::string& scheme) {
    std::map<int, std::vector<RecordedRequest>> connections;
    for (const auto& request : service_->Requests()) connections[request.conn].push_back(request);
    ASSERT_FALSE(connections.empty());
    const std::string protocol = scheme == "Negotiate" ? "SPNEGO" : "Kerberos";
    for (const auto& [number, requests] : connections) {
      SCOPED_TRACE("connection " + std::to_string(number));
      ASSERT_GE(requests.size(), 3u);
      EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
      EXPECT_EQ(requests[0].body, "");
      EXPECT_THAT(HeaderOf(requests[1], "Authorization"), StartsWith(scheme + " "));
      EXPECT_EQ(requests[1].body, "");
      for (size_t i = 2; i < requests.size(); ++i) {
        if (!requests[i].sealed) continue;  // a sign-in again
        EXPECT_EQ(requests[i].refused, "") << i;
        EXPECT_EQ(HeaderOf(requests[i], "Authorization"), "") << i;
        EXPECT_EQ(HeaderOf(requests[i], "Content-Type"), encryptedType(protocol)) << i;
        EXPECT_EQ(requests[i].kerberos_client, TestRealm::kAlice);
        EXPECT_EQ(requests[i].kerberos_scheme, scheme);
      }
    }
    for (const auto& request : service_->Requests()) {
      EXPECT_TRUE(request.body.empty() || request.sealed);
      EXPECT_EQ(request.body.find("Envelope"), std::string::npos);
    }
    for (const auto& answer : service_->Answers()) {
      if (answer.status != 401 && !answer.body.empty()) {
        EXPECT_TRUE(answer.sealed) << answer.status;
        EXPECT_EQ(answer.content_type, encryptedType(protocol));
      }
      EXPECT_EQ(answer.body.find("Envelope"), std::string::npos);
    }
  }

  // No request carried a body, and nothing but sign-in legs was sent.
  void expectNothingRan() {
    if (service_ == nullptr) return;
    for (const auto& request : service_->Requests()) {
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.action, "unknown");
    }
  }

  static TestRealm* realm_;
  std::unique_ptr<standin::StandinProcess> service_;
};

TestRealm* KerberosRunTest::realm_ = nullptr;

TEST_F(KerberosRunTest, BothSchemesSealBothStreamsAndTheExitCode) {
  struct Case {
    const char* offered;
    const char* used;
  };
  for (const Case& c : {Case{"Negotiate,Kerberos", "Negotiate"}, Case{"Kerberos", "Kerberos"},
                        Case{"Kerberos,Negotiate", "Negotiate"}}) {
    SCOPED_TRACE(c.offered);
    start({"--kerberos-schemes", c.offered, "--encrypt"});
    ProcessResult result = Run("out=secret out\\n;err=secret err\\n;exit=3");
    EXPECT_EQ(result.exit_status, 3) << result.out;
    EXPECT_EQ(result.out, "secret out\n");
    EXPECT_EQ(result.err, "secret err\n");
    expectSealedSignInPerConnection(c.used);
    auto creates = service_->Requests("create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].kerberos_service, "HTTP/localhost@TARVIK.TEST");
    EXPECT_FALSE(creates[0].kerberos_delegated);
  }
}

// A PowerShell script under a sealed context: the script arrives as typed,
// and its records, one cut across two answers, come out as text.
TEST_F(KerberosRunTest, PowerShellScriptRunsSealed) {
  start({"--encrypt"});
  const std::string script = "out=ok \"$x\" | 100%;warning=w;split=_x000D_;error=e;exit=2";
  ProcessResult result = Run(script, {"-ps"});
  EXPECT_EQ(result.exit_status, 2) << result.out;
  EXPECT_EQ(result.out, "ok \"$x\" | 100%\r\n");
  EXPECT_EQ(result.err, std::string("WARNING: w\r\ne\r\n") + standin::kWriteErrorTail);
  expectSealedSignInPerConnection("Negotiate");
  auto commands = service_->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0].sealed);
  EXPECT_EQ(commands[0].script, script);
  EXPECT_TRUE(commands[0].script_prefixed);
}

TEST_F(KerberosRunTest, InputOperationTimeoutsAndConcurrentPostsGoSealed) {
  // Two Receives answered by OperationTimeout faults (sealed too), then one
  // that the service holds through a silence and until input arrives; the
  // input goes only once that Receive has arrived, so that the Sends find
  // its connection busy. The input is echoed to its end.
  start({"--encrypt", "--fault", "receive:optimeout@1-2"});
  auto tarvik = standin::TarvikProcess::Start(
      standin::TarvikOptions(*service_, {"-kerberos", "silent=300;cat"}, kLocalhost),
      /*piped_input=*/true);
  ASSERT_TRUE(tarvik.ok()) << tarvik.message();
  ASSERT_TRUE(service_->AwaitRequests("receive", 3));
  ASSERT_TRUE((*tarvik)->Write("line one\nline two\n"));
  (*tarvik)->CloseInput();
  EXPECT_EQ((*tarvik)->Wait(), 0) << (*tarvik)->out();
  EXPECT_EQ((*tarvik)->out(), "line one\nline two\n");
  expectSealedSignInPerConnection("Negotiate");
  int faults = 0;
  for (const auto& answer : service_->Answers()) faults += answer.status == 500;
  EXPECT_EQ(faults, 2);
  // The Receive held by the service and the Sends ran on connections of
  // their own, each with its own context.
  std::map<int, int> sign_ins;
  for (const auto& request : service_->Requests()) {
    if (!HeaderOf(request, "Authorization").empty()) ++sign_ins[request.conn];
  }
  auto receives = service_->Requests("receive");
  auto sends = service_->Requests("send");
  ASSERT_GE(receives.size(), 3u);
  ASSERT_FALSE(sends.empty());
  EXPECT_GE(sign_ins.size(), 2u);
  EXPECT_EQ(sign_ins[receives[2].conn], 1);
  bool apart = false;
  for (const auto& send : sends) apart |= send.conn != receives[2].conn;
  EXPECT_TRUE(apart);
}

TEST_F(KerberosRunTest, ServiceFaults) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* out;  // the whole output, or its start for an error
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
    const char* hint = nullptr;  // the start of a hint line after the error
  };
  auto sha384_config = realm_->WriteConfig(
      "sha384.conf", "  permitted_enctypes = aes256-cts-hmac-sha384-192 aes256-cts-hmac-sha1-96\n");
  ASSERT_TRUE(sha384_config.ok());
  const std::string sha384 = *sha384_config;
  const std::string mutual =
      "unknown error Kerberos: mutual authentication with HTTP/localhost failed: ";
  const Case cases[] = {
      {"no mutual token", {"--kerberos-fault", "nomutual"}, 1, mutual.c_str()},
      {"a bad mutual token", {"--kerberos-fault", "badmutual"}, 1, mutual.c_str()},
      {"a truncated token", {"--kerberos-fault", "truncated"}, 1, mutual.c_str()},
      {"another mechanism's token", {"--kerberos-fault", "wrongmech"}, 1, mutual.c_str()},
      {"a token not base64", {"--kerberos-fault", "garbage"}, 1, mutual.c_str()},
      {"a huge token", {"--kerberos-fault", "huge"}, 1, mutual.c_str()},
      {"the context dropped", {"--fault", "receive:forget@1", "--fault", "command:forget@1"}, 0,
       "done\n"},
      // Sent anew once, under a new context; refused again, the run ends.
      {"the context dropped on every try", {"--fault", "command:forget"}, 1,
       "http response error: 401 - invalid content type\n", {}, "hint: "},
      {"the connection closed after answers", {"--fault", "create:close", "--fault",
                                               "receive:close"}, 0, "done\n"},
      {"a tampered answer", {"--fault", "command:tamper"}, 1,
       "unknown error Kerberos: a sealed answer that does not verify: "},
      // Sealed answers whose framing lies about its lengths.
      {"an answer's length beyond its body", {"--fault", "command:lengthbeyond"}, 1,
       "unknown error Kerberos: a sealed answer with broken framing"},
      {"a header length beyond its part", {"--fault", "command:headerbeyond"}, 1,
       "unknown error Kerberos: a sealed answer with broken framing"},
      {"a header length of 4 GiB", {"--fault", "command:headerhuge"}, 1,
       "unknown error Kerberos: a sealed answer with broken framing"},
      {"answers sealed without rotation", {"--kerberos-fault", "unrotated"}, 0, "done\n"},
      // A service and a client that prefer AES256 with HMAC-SHA384 make the
      // context's subkey of that type: token headers are 72 bytes both ways.
      {"another header length", {}, 0, "done\n", {{"KRB5_CONFIG", sha384}}},
      {"neither scheme offered", {"--kerberos-schemes", "NTLM,Basic realm=\"WSMAN\""}, 1,
       "unknown error Kerberos: the service offers neither Negotiate nor Kerberos (it offers "
       "NTLM, Basic realm=\"WSMAN\")\n"},
      {"an answer in clear", {"--fault", "create:clear"}, 1,
       "unknown error Kerberos: the service answered in clear (status 200) on an encrypted "
       "connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--encrypt");
    const bool sha384_service = std::string(c.name) == "another header length";
    if (sha384_service) setenv("KRB5_CONFIG", sha384.c_str(), 1);
    start(args);
    setenv("KRB5_CONFIG", realm_->config().c_str(), 1);
    ProcessResult result = Run("out=done\\n", {}, c.env);
    EXPECT_EQ(result.exit_status, c.status) << result.out;
    if (c.status == 0) {
      EXPECT_EQ(result.out, c.out);
      expectSealedSignInPerConnection("Negotiate");
    } else {
      EXPECT_THAT(result.out, StartsWith(c.out));
      const int lines = c.hint == nullptr ? 1 : 2;
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), lines) << result.out;
      if (c.hint != nullptr) {
        EXPECT_THAT(result.out, HasSubstr(std::string("\n") + c.hint));
      }
      EXPECT_THAT(result.out, ::testing::Not(HasSubstr("done")));
    }
    if (std::string(c.name) == "the context dropped") {
      // Signed in again, twice, on the connections whose context was
      // dropped.
      std::map<int, int> sign_ins;
      int total = 0;
      for (const auto& request : service_->Requests()) {
        if (!HeaderOf(request, "Authorization").empty()) {
          ++sign_ins[request.conn];
          ++total;
        }
      }
      EXPECT_EQ(total, static_cast<int>(sign_ins.size()) + 2);
    }
    if (std::string(c.name) == "the context dropped on every try") {
      EXPECT_EQ(service_->Requests("command").size(), 2u);
    }
    if (std::string(c.name).find("token") != std::string::npos) expectNothingRan();
    if (sha384_service) {
      const std::string field("octet-stream\r\nH\0\0\0", 18);  // 72, little-endian
      for (const auto& request : service_->Requests()) {
        if (request.sealed) {
          EXPECT_NE(request.body.find(field), std::string::npos);
        }
      }
    }
  }
}

// The initial token of a run, sent again on a connection of its own, is
// refused by the service's replay cache.
TEST_F(KerberosRunTest, AReplayedTokenIsRefused) {
  start({"--encrypt"});
  ProcessResult result = Run("out=ok\\n");
  ASSERT_EQ(result.exit_status, 0) << result.out;
  std::string token;
  for (const auto& request : service_->Requests()) {
    if (token.empty()) token = HeaderOf(request, "Authorization");
  }
  ASSERT_THAT(token, StartsWith("Negotiate "));
  const size_t before = service_->Requests().size();
  ProcessOptions replay;
  replay.argv = {"/usr/bin/curl", "-s", "--noproxy", "*", "-o", "/dev/null", "-w",
                 "%{http_code}", "-H", "Authorization: " + token, "-d", "",
                 "http://127.0.0.1:" + service_->port_text() + "/wsman"};
  ProcessResult replayed = RunProcess(replay);
  EXPECT_EQ(replayed.out, "401");
  auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_THAT(requests.back().kerberos_refused, HasSubstr("replay"));
  EXPECT_EQ(requests.back().kerberos_client, "");
}

TEST_F(KerberosRunTest, ServicePrincipalsAndAddresses) {
  start({"--encrypt"});
  ASSERT_TRUE(realm_->AddService("HTTP/localhost:" + service_->port_text()).ok());
  struct Case {
    std::vector<std::string> args;
    std::string service;
  };
  const std::string port = service_->port_text();
  const Case cases[] = {
      {{"-spn", "WSMAN/localhost"}, "WSMAN/localhost@TARVIK.TEST"},
      {{"-spn", "HTTP/localhost:" + port}, "HTTP/localhost:" + port + "@TARVIK.TEST"},
      {{"-spn", "HTTP/localhost@TARVIK.TEST", "-hostname", "127.0.0.1"},
       "HTTP/localhost@TARVIK.TEST"},
      {{"-hostname", "127.0.0.1"}, "HTTP/127.0.0.1@TARVIK.TEST"},
  };
  for (const Case& c : cases) {
    const std::string& expected = c.service;
    SCOPED_TRACE(expected);
    ProcessResult result = Run("out=ok\\n", c.args);
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(result.out, "ok\n");
    auto deletes = service_->Requests("delete");
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(deletes.back().kerberos_service, expected);
  }
}

TEST_F(KerberosRunTest, CredentialsFromTheCacheAKeytabOrAPassword) {
  start({"--encrypt"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    const char* client;
  };
  const Case cases[] = {
      {"cache", {}, {}, TestRealm::kAlice},
      {"client keytab", {"-username", TestRealm::kBob},
       {{"KRB5_CLIENT_KTNAME", realm_->client_keytab()}}, TestRealm::kBob},
      {"password", {"-username", TestRealm::kAlice, "-password", TestRealm::kAlicePassword}, {},
       TestRealm::kAlice},
      {"password from the environment", {},
       {{"WINRM_USERNAME", TestRealm::kAlice}, {"WINRM_PASSWORD", TestRealm::kAlicePassword}},
       TestRealm::kAlice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    realm_->Kdestroy();
    if (std::string(c.name) == "cache") {
      ASSERT_TRUE(realm_->Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
    }
    ProcessResult result = Run("out=ok\\n", c.args, c.env);
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(service_->Requests("delete").back().kerberos_client, c.client);
    EXPECT_EQ(result.out.find(TestRealm::kAlicePassword), std::string::npos);
    if (std::string(c.name).starts_with("password")) {
      // The run's tickets stayed in its own memory.
      struct stat info;
      EXPECT_NE(stat((realm_->dir() + "/ccache").c_str(), &info), 0);
    }
  }
}

// A sealed run signing in with a password, traced to a file: the sign-in's
// steps are there in order, and neither the password nor a token (the
// client's, whose Authorization values the service recorded, or the
// service's mutual one: no long run of base64 at all) nor the input or the
// output is.
TEST_F(KerberosRunTest, TraceHoldsTheSignInStepsAndNoSecrets) {
  start({"--encrypt"});
  realm_->Kdestroy();
  platform::testing::TempDir dir;
  const std::string trace_file = dir.file("trace.txt");
  const std::string input = "Secret-Input-Bytes-4e7a\n";
  ProcessResult result = Run("cat",
                             {"-username", TestRealm::kAlice, "-password",
                              TestRealm::kAlicePassword, "-trace", trace_file},
                             {}, input);
  ASSERT_EQ(result.exit_status, 0) << result.out;
  ASSERT_EQ(result.out, input);
  platform::Result<std::string> trace = platform::ReadWholeFile(trace_file);
  ASSERT_TRUE(trace.ok()) << trace.message();

  standin::ExpectTraceEventsInOrder(
      *trace, {"sign-in: Kerberos, once per connection, messages sealed",
               "request POST http://localhost:" + service_->port_text() + "/wsman Create",
               "auth Kerberos: request without credentials or body answered 401, offering "
               "Negotiate",
               "auth Kerberos: the client's token for HTTP/localhost under Negotiate\n",
               "auth Kerberos: answered 200",
               "auth Kerberos: the service proved itself (mutual authentication); the message "
               "follows, sealed\n",
               "answer to Create: 200 application/soap+xml", " Command shell ",
               "clean-up: shell deleted", "end: the command's exit code 0"});

  std::vector<std::string> secrets = {TestRealm::kAlicePassword, input, "Secret-Input",
                                      "Authorization"};
  for (const RecordedRequest& request : service_->Requests()) {
    const std::string authorization = HeaderOf(request, "Authorization");
    if (authorization.empty()) continue;
    const std::string token = authorization.substr(authorization.find(' ') + 1);
    secrets.push_back(token);
    secrets.push_back(token.substr(token.size() / 2, 24));
  }
  ASSERT_GT(secrets.size(), 4u) << "no token was recorded";
  standin::ExpectTraceHoldsNone(*trace, secrets);
  size_t run = 0;
  for (char c : *trace) {
    run = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' ? run + 1 : 0;
    ASSERT_LT(run, 40u) << "a run of base64 in\n" << *trace;
  }
}

TEST_F(KerberosRunTest, DelegatesOnlyWhenAsked) {
  start({"--encrypt"});
  for (bool delegate : {false, true}) {
    ProcessResult result = Run(
        "out=ok\\n", delegate ? std::vector<std::string>{"-delegate"} : std::vector<std::string>{});
    EXPECT_EQ(result.exit_status, 0) << result.out;
    auto creates = service_->Requests("create");
    ASSERT_FALSE(creates.empty());
    EXPECT_EQ(creates.back().kerberos_delegated, delegate);
  }
}

TEST_F(KerberosRunTest, NoEncryptionSendsPlainSoapAfterTheSignIn) {
  start();
  ProcessResult result = Run("out=plain\\n", {"-noencryption"});
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "plain\n");
  for (const auto& request : service_->Requests()) {
    EXPECT_FALSE(request.sealed);
    if (!request.body.empty()) {
      EXPECT_EQ(HeaderOf(request, "Authorization"), "");
    }
  }
}

TEST_F(KerberosRunTest, ErrorsSayWhatToDo) {
  start({"--encrypt"});
  auto unreachable = realm_->WriteConfig("unreachable.conf", "", *standin::FreeLoopbackPort());
  ASSERT_TRUE(unreachable.ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool no_cache;
    std::string out;  // start of the output line
  };
  const std::vector<Case> cases = {
      {"no ticket", {}, {}, true,
       "Kerberos: no valid ticket for the default principal (run kinit, or give -username and "
       "-password): "},
      {"wrong password", {"-username", TestRealm::kAlice, "-password", "Wr0ng-Pw"}, {}, true,
       "Kerberos: wrong password for alice@TARVIK.TEST: "},
      {"unknown realm", {"-username", "alice@NOWHERE.TEST", "-password", "Wr0ng-Pw"}, {}, true,
       "Kerberos: no KDC is known for the realm of alice@NOWHERE.TEST (unknown realm): "},
      {"KDC unreachable", {"-username", TestRealm::kAlice, "-password", "Wr0ng-Pw"},
       {{"KRB5_CONFIG", *unreachable}}, true,
       "Kerberos: no KDC of the realm of alice@TARVIK.TEST answers: "},
      {"unknown service principal", {"-spn", "HTTP/web01.corp.example"}, {}, false,
       "unknown error Kerberos: the KDC does not know the service principal "
       "HTTP/web01.corp.example (give the host's name, not its address, or -spn): "},
      {"a domain user name", {"-username", "CORP\\alice"}, {}, false,
       "Kerberos: \"CORP\\alice\" is not a Kerberos name: give the user as user@REALM"},
      {"-ntlm too", {"-ntlm"}, {}, false, "-kerberos and -ntlm exclude each other"},
      {"a bad -spn", {"-spn", "localhost"}, {}, false,
       "-spn localhost: give the service principal as service/host[:port][@REALM]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    realm_->Kdestroy();
    if (!c.no_cache) {
      ASSERT_TRUE(realm_->Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
    }
    const size_t before = service_->Requests().size();
    ProcessResult result = Run("out=ran\\n", c.args, c.env);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.out, StartsWith(c.out));
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_EQ(result.out.find("Wr0ng-Pw"), std::string::npos);
    for (size_t i = before; i < service_->Requests().size(); ++i) {
      EXPECT_EQ(service_->Requests()[i].body, "");
    }
  }
  // The Kerberos options need -kerberos.
  for (const char* option : {"-spn", "-delegate"}) {
    ProcessOptions options;
    options.argv = {standin::BuiltProgram("tarvik/tarvik"), "-port", service_->port_text()};
    options.argv.push_back(option);
    if (std::string(option) == "-spn") options.argv.push_back("HTTP/localhost");
    options.argv.push_back("hostname");
    ProcessResult result = RunProcess(options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, std::string(option) + " needs -kerberos\n");
  }
}

TEST_F(KerberosRunTest, ClockSkewIsNamed) {
  if (access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "faketime is not installed";
  start({"--encrypt"});
  realm_->Kdestroy();
  ProcessOptions options = standin::TarvikOptions(
      *service_,
      {"-kerberos", "-username", TestRealm::kAlice, "-password", TestRealm::kAlicePassword,
       "out=ran\\n"},
      kLocalhost);
  standin::RunInShell("exec /usr/bin/faketime -f +15m \"$@\"", &options);
  // The sanitizer runtime would refuse the preloaded clock otherwise.
  options.env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
  ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.out,
              StartsWith("Kerberos: the clocks of this machine and of the KDC or the host differ "
                         "too much (signing in as alice@TARVIK.TEST): "));
  EXPECT_TRUE(service_->Requests().empty());
}

TEST_F(KerberosRunTest, HttpsBindsTheChannelAndARelayIsRefused) {
  platform::testing::TempDir dir;
  auto certs = standin::MakeTestCertificates(dir.path());
  ASSERT_TRUE(certs.ok()) << certs.message();
  start({"--tls-cert", certs->server_cert, "--tls-key", certs->server_key, "--cbt", "strict"});
  ProcessResult result = Run("out=over tls\\n", {"-https", "-cacert", certs->ca_cert});
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "over tls\n");
  for (const auto& request : service_->Requests()) EXPECT_FALSE(request.sealed);
  auto creates = service_->Requests("create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_TRUE(creates[0].kerberos_bound);

  // A relay that ends TLS with a certificate of its own: the binding names
  // the relay's certificate, which the service does not accept.
  platform::testing::TempDir relay_dir;
  auto relay_certs = standin::MakeTestCertificates(relay_dir.path());
  ASSERT_TRUE(relay_certs.ok());
  auto relay = standin::StandinProcess::StartRelay(service_->port(), relay_certs->server_cert,
                                                   relay_certs->server_key);
  ASSERT_TRUE(relay.ok()) << relay.message();
  result = RunProcess(standin::TarvikOptions(
      **relay, {"-kerberos", "-https", "-insecure", "out=ran\\n"}, kLocalhost));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(
      result.out,
      StartsWith("unknown error Kerberos: the service refused the sign-in to HTTP/localhost "
                 "(status 401)"));
  EXPECT_EQ(service_->Requests("create").size(), 1u);
}

}  // namespace
