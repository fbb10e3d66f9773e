// The hints that the end-to-end tests cannot bring about against the
// stand-in: a fault too long for one line, a host without a route.
#include "tarvik/hint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/http/http.h"
#include "remoteshell/client_request.h"

namespace tarvik {
namespace {

using platform::ErrorKind;
using platform::Status;

TEST(HintTest, LongFaultIsCutOnACharacterBoundary) {
  // Text of two-byte characters after one or two bytes of ASCII: one of the
  // two cuts falls inside a character.
  for (const std::string& lead : {std::string("x"), std::string("xy")}) {
    auto facts = std::make_shared<remoteshell::AnswerFacts>();
    facts->status = 500;
    facts->fault = "s:Receiver: " + lead;
    for (int i = 0; i < 400; ++i) facts->fault += "\xC3\xA9";
    const Status fault = Status::Error(ErrorKind::kSoapFault, "http error 500: <envelope/>")
                             .WithCode(500)
                             .WithDetail("Receiver")
                             .WithPayload(facts);
    std::optional<std::string> hint = HintFor(fault, HintSetting());
    ASSERT_TRUE(hint.has_value());
    EXPECT_LE(hint->size(), kMaxHintSize);
    EXPECT_GE(hint->size(), kMaxHintSize - 1);
    EXPECT_EQ(hint->rfind("hint: fault s:Receiver: " + lead + "\xC3\xA9", 0), 0u);
    EXPECT_EQ(hint->substr(hint->size() - 5), "\xC3\xA9...") << "a character cut in two";
  }
}

TEST(HintTest, UnreachableHost) {
  auto facts = std::make_shared<platform::http::ConnectFailure>();
  facts->host = "192.0.2.10";
  facts->port = "5986";
  facts->system_error = EHOSTUNREACH;
  HintSetting setting;
  setting.https = true;
  setting.port = 5986;
  const Status failure =
      Status::Error(ErrorKind::kConnectFailed, "unknown error Post ...").WithPayload(facts);
  EXPECT_EQ(HintFor(failure, setting),
            "hint: there is no route to 192.0.2.10 port 5986: check -hostname and the network");
  // Without its facts a failure gets no hint.
  EXPECT_EQ(HintFor(Status::Error(ErrorKind::kConnectFailed, "x"), setting), std::nullopt);
}

}  // namespace
}  // namespace tarvik
