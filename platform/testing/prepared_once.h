// A test fixture whose material (certificates, keys, folders), costly to
// make, is made once for all its tests, by the first test that runs: a
// failure while making it fails that test instead of skipping the suite, and
// every later test of the suite then fails at once.
//
// Thread safety: as GoogleTest runs fixtures, one test at a time.
#ifndef PLATFORM_TESTING_PREPARED_ONCE_H_
#define PLATFORM_TESTING_PREPARED_ONCE_H_

#include <gtest/gtest.h>

namespace platform::testing {

// `Suite` is the fixture deriving from it (each suite prepares on its own).
template <typename Suite>
class PreparedOnceTest : public ::testing::Test {
 protected:
  // Makes what the suite's tests use; may fail with ASSERT_* and friends.
  virtual void Prepare() = 0;

  void SetUp() override {
    static bool tried = false;
    static bool ready = false;
    if (!tried) {
      tried = true;
      Prepare();
      ready = !HasFatalFailure();
    }
    ASSERT_TRUE(ready) << "what the suite's tests use could not be made";
  }
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_PREPARED_ONCE_H_
