// Support for the tests that run the quadrel program: where it is built, the
// result lines it prints, and a template directory of a test's own.
//
// Thread safety: none; one fixture per test.
#ifndef QUADREL_TESTSUPPORT_PROGRAM_H_
#define QUADREL_TESTSUPPORT_PROGRAM_H_

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/temp_dir.h"

namespace quadrel::testsupport {

inline const std::string kQuadrelBinary = BINARY_DIR "/quadrel/quadrel";

// The line of a success whose records are output (JSON text), and of a
// failure whose message is error_json (a JSON string, quotes included).
inline std::string SuccessLine(const std::string& output) {
  return "{\"success\":1,\"error\":\"\",\"output\":" + output + "}\n";
}
inline std::string FailureLine(const std::string& error_json) {
  return "{\"success\":0,\"error\":" + error_json + ",\"output\":[]}\n";
}

// A test with a fresh template directory, dir_, that Write fills.
class TemplateDirTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }

  platform::testing::TempDir temp_;
  const std::string dir_ = temp_.path();
};

}  // namespace quadrel::testsupport

#endif  // QUADREL_TESTSUPPORT_PROGRAM_H_
