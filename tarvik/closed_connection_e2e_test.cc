// The real tarvik program against a stand-in service that closes the
// connection after answers, without saying so first (--fault ...:vanish):
// the run goes on over new connections with all its output, and under NTLM
// or Kerberos each new connection has its own handshake or context before
// anything is sealed on it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"
#include "standin/test_realm.h"

namespace {

using platform::testing::ProcessResult;
using standin::RecordedRequest;

// A command whose output comes in three Receive answers, and so the
// vanishing connections after the Command and after each Receive.
constexpr char kCommand[] = "out=a;silent=20;out=b;silent=20;out=c;exit=3";

std::map<int, std::vector<RecordedRequest>> byConnection(
    const std::vector<RecordedRequest>& requests) {
  std::map<int, std::vector<RecordedRequest>> connections;
  for (const RecordedRequest& request : requests) connections[request.conn].push_back(request);
  return connections;
}

TEST(ClosedConnectionTest, BasicRunGoesOnOverNewConnections) {
  auto service = standin::StartService({"--fault", "command:vanish", "--fault", "receive:vanish"});
  ASSERT_TRUE(service);
  ProcessResult run = standin::RunTarvik(*service, {kCommand});
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_EQ(run.out, "abc");
  // Each Receive came on a connection of its own, none was sent twice.
  std::vector<RecordedRequest> receives = service->Requests("receive");
  EXPECT_EQ(receives.size(), 3u);
  std::set<int> connections;
  for (const RecordedRequest& receive : receives) connections.insert(receive.conn);
  EXPECT_EQ(connections.size(), receives.size());
  EXPECT_EQ(service->Actions().back(), "delete");
}

// Sealed: every connection that carries sealed messages starts with one
// handshake whose AUTHENTICATE carries the first of them, so that nothing
// is sealed under the context of a connection that has gone.
TEST(ClosedConnectionTest, SealedNtlmRunHasOneHandshakePerConnection) {
  auto service = standin::StartService(
      {"--auth", "ntlm", "--encrypt", "--fault", "command:vanish", "--fault", "receive:vanish"});
  ASSERT_TRUE(service);
  ProcessResult run = standin::RunTarvik(*service, {"-ntlm", kCommand});
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_EQ(run.out, "abc");

  auto connections = byConnection(service->Requests());
  EXPECT_GE(connections.size(), 4u);
  for (const auto& [number, requests] : connections) {
    int negotiates = 0;
    bool sealed_yet = false;
    for (const RecordedRequest& request : requests) {
      int type = standin::SeenAuthorization(request).ntlm_type;
      if (type == 1) ++negotiates;
      if (request.sealed && !sealed_yet) {
        EXPECT_EQ(type, 3) << "connection " << number << ", request " << request.seq
                           << ": sealed before its handshake";
        sealed_yet = true;
      }
      EXPECT_EQ(request.refused, "") << "connection " << number << ", request " << request.seq;
    }
    EXPECT_EQ(negotiates, 1) << "connection " << number;
  }
  EXPECT_EQ(service->Actions().back(), "delete");
}

// Under Kerberos: every connection signs in once, with a token of its own,
// and only then seals, so that the service unseals every message with the
// context of the connection it came on.
TEST(ClosedConnectionTest, SealedKerberosRunHasOneContextPerConnection) {
  platform::Result<standin::TestRealm*> realm = standin::TestRealm::Shared();
  ASSERT_TRUE(realm.ok()) << realm.message();
  ASSERT_TRUE(
      (*realm)->Kinit(standin::TestRealm::kAlice, standin::TestRealm::kAlicePassword).ok());
  auto service = standin::StartService({"--auth", "kerberos", "--kerberos-keytab",
                                         (*realm)->service_keytab(), "--encrypt", "--fault",
                                         "command:vanish", "--fault", "receive:vanish"});
  ASSERT_TRUE(service);
  ProcessResult run = platform::testing::RunProcess(
      standin::TarvikOptions(*service, {"-kerberos", kCommand}, {"localhost", false}));
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_EQ(run.out, "abc");

  auto connections = byConnection(service->Requests());
  EXPECT_GE(connections.size(), 4u);
  std::set<std::string> tokens;
  for (const auto& [number, requests] : connections) {
    int sign_ins = 0;
    for (const RecordedRequest& request : requests) {
      auto header = request.headers.find("Authorization");
      if (header != request.headers.end()) {
        ++sign_ins;
        tokens.insert(header->second);
        EXPECT_EQ(request.body, "") << "connection " << number << ": a body with the token";
      }
      if (request.sealed) {
        EXPECT_EQ(sign_ins, 1) << "connection " << number << ", request " << request.seq
                               << ": sealed before its sign-in";
      }
      EXPECT_EQ(request.refused, "") << "connection " << number << ", request " << request.seq;
    }
    EXPECT_EQ(sign_ins, 1) << "connection " << number;
  }
  EXPECT_EQ(tokens.size(), connections.size());
  EXPECT_EQ(service->Actions().back(), "delete");
}

}  // namespace
