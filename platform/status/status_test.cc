/*
 * Checks how Result and Status behave for their callers: a Result is built straight from a value
 * or from a Status, and a Status keeps its kind when its message is changed. The last test covers
 * reading a value that isn't there, which has to end the process.
 */
#include "platform/status/status.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> good = std::string("text");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "text");
  EXPECT_EQ(good->size(), 4u);

  Result<std::string> bad = Status::Error("boom");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "boom");
}

TEST(Status, CarriesAKindThroughWrapping) {
  Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.kind(), ErrorKind::kNone);
  // Adding a message to an ok status leaves it ok.
  EXPECT_TRUE(ok.WithMessage("context").ok());

  EXPECT_EQ(Status::Error("boom").kind(), ErrorKind::kOther);
  // kNone is what an ok status reports, so an error made with it becomes kOther.
  EXPECT_EQ(Status::Error(ErrorKind::kNone, "boom").kind(), ErrorKind::kOther);

  Status lost = Status::Errorf(ErrorKind::kConnectionLost, "unknown error %s: EOF", "Post");
  EXPECT_EQ(lost.message(), "unknown error Post: EOF");
  // WithMessage replaces the text, so the old message is joined in by hand.
  Status wrapped = lost.WithMessage("Receive: " + lost.message());
  EXPECT_EQ(wrapped.kind(), ErrorKind::kConnectionLost);
  EXPECT_EQ(wrapped.message(), "Receive: unknown error Post: EOF");

  Status refused = Status::Error(ErrorKind::kHttpStatus, "http error 401: ").WithCode(401);
  EXPECT_EQ(refused.code(), 401);
  Status fault = Status::Error(ErrorKind::kSoapFault, "http error 500: ...")
                     .WithCode(500)
                     .WithDetail("s:Receiver w:TimedOut");
  EXPECT_EQ(fault.detail(), "s:Receiver w:TimedOut");
  EXPECT_EQ(fault.code(), 500);

  Result<int> failed = Status::OutOfMemory();
  EXPECT_EQ(failed.kind(), ErrorKind::kOutOfMemory);
  EXPECT_EQ(failed.message(), "out of memory");
}

TEST(ResultDeathTest, TheValueOfAFailedResultStopsTheProgram) {
  // This style runs the test binary afresh for each death check instead of carrying on in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> bad = Status::Error("boom");
  EXPECT_DEATH((void)bad.value(), "value of a failed Result: boom");
  EXPECT_DEATH((void)bad->size(), "value of a failed Result: boom");
}

}  // namespace
}  // namespace platform
