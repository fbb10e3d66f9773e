// In-process runs through a real client against the stand-in, for what the
// stand-in cannot produce by itself: a Receive failure whose text holds both
// "OperationTimeout" and "EOF", and a caller's writer that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "remoteshell/client.h"
#include "remoteshell/client_request.h"
#include "remoteshell/run.h"
#include "remoteshell/soap/message.h"
#include "standin/standin_process.h"

namespace remoteshell {
namespace {

class StringWriter : public platform::Writer {
 public:
  enum Mode { kTakes, kReaderGone, kFails };
  explicit StringWriter(Mode mode = kTakes) : mode_(mode) {}
  platform::IoResult Write(std::string_view bytes) override {
    platform::IoResult result;
    if (mode_ == kReaderGone) {
      result.eof = true;
      return result;
    }
    if (mode_ == kFails) {
      result.status = platform::Status::Error("write fd 1: no space left on device");
      return result;
    }
    text.append(bytes);
    result.count = bytes.size();
    return result;
  }
  std::string text;

 private:
  Mode mode_;
};

// The default transporter, except that the first `failures` Receive posts
// fail with `error` without reaching the service.
class FailingReceives : public Transporter {
 public:
  FailingReceives(int failures, std::string error) : left_(failures), error_(std::move(error)) {}
  platform::Result<std::string> Post(const soap::SoapMessage& message) override {
    if (message.String().find("/shell/Receive</") != std::string::npos && left_-- > 0) {
      return platform::Status::Error(error_);
    }
    return inner_.Post(message);
  }
  platform::Status Transport(const Endpoint& endpoint, const SignIn& sign_in) override {
    return inner_.Transport(endpoint, sign_in);
  }
  void Abandon() override { inner_.Abandon(); }
  void AbandonUnsent() override { inner_.AbandonUnsent(); }

 private:
  std::atomic<int> left_;
  std::string error_;
  clientRequest inner_;
};

struct Fixture {
  std::unique_ptr<standin::StandinProcess> service;
  std::unique_ptr<Client> client;
};

Fixture start(Parameters params = DefaultParameters()) {
  Fixture f;
  auto service = standin::StandinProcess::Start();
  EXPECT_TRUE(service.ok()) << service.message();
  if (!service.ok()) return f;
  f.service = std::move(*service);
  Endpoint endpoint = NewEndpoint("127.0.0.1", f.service->port(), false, false, "",
                                  std::chrono::seconds(10));
  auto client = NewClientWithParameters(endpoint, "user", "pass", params);
  EXPECT_TRUE(client.ok()) << client.message();
  if (client.ok()) f.client = std::move(*client);
  return f;
}

TEST(Run, AReceiveFailingWithOperationTimeoutAndEofIsAskedAgain) {
  Parameters params = DefaultParameters();
  params.TransportDecorator = [] {
    return std::make_unique<FailingReceives>(
        2, "http error 500: <f:Message>OperationTimeout</f:Message> unexpected EOF");
  };
  Fixture f = start(params);
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  RunResult result = remoteshell::Run(*f.client, "out=answer;err=late;exit=7", out, err);
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_TRUE(result.error.ok()) << result.error.message();
  EXPECT_EQ(out.text, "answer");
  EXPECT_EQ(err.text, "late");
}

TEST(Run, AnEofFailureEndsTheRunWith16001) {
  Parameters params = DefaultParameters();
  params.TransportDecorator = [] {
    return std::make_unique<FailingReceives>(1, "unknown error Post: EOF");
  };
  Fixture f = start(params);
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  RunResult result = remoteshell::Run(*f.client, "out=never;exit=7", out, err);
  EXPECT_EQ(result.exit_code, 16001);
  EXPECT_EQ(result.error.message(), "unknown error Post: EOF");
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(f.service->Requests().back().action, "delete");
}

// A copy task whose writer's reader has gone gives up its stream; the
// receive loop goes on to the end of the command, and the other stream is
// still delivered.
TEST(Run, AWriterWhoseReaderHasGoneDoesNotStopTheRun) {
  Fixture f = start();
  ASSERT_NE(f.client, nullptr);
  StringWriter out(StringWriter::kReaderGone), err;
  RunResult result = remoteshell::Run(
      *f.client, "chunk=1000;outbytes=20000;err=still here;outbytes=5000;exit=9", out, err);
  EXPECT_EQ(result.exit_code, 9);
  EXPECT_TRUE(result.error.ok()) << result.error.message();
  EXPECT_EQ(err.text, "still here");
  EXPECT_GE(f.service->Requests("receive").size(), 26u);
  EXPECT_EQ(f.service->Requests().back().action, "delete");
}

// Output that cannot be written is a failure of the run: the command is
// terminated and the shell deleted.
TEST(Run, AFailingWriterStopsTheRun) {
  Fixture f = start();
  ASSERT_NE(f.client, nullptr);
  StringWriter out(StringWriter::kFails), err;
  RunResult result = remoteshell::Run(*f.client, "out=lost;silent=5000;exit=9", out, err);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error.message(), "write fd 1: no space left on device");
  std::vector<standin::RecordedRequest> requests = f.service->Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[requests.size() - 2].action, "signal");
  EXPECT_EQ(requests.back().action, "delete");
}

}  // namespace
}  // namespace remoteshell
