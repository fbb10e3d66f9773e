// End-to-end tests of quadrel -index: the binary finds its templates
// through TEMPLATEDIR/index and merges the records of several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quadrel/testsupport/run_process.h"

namespace quadrel {
namespace {

using testsupport::ProcessResult;
using testsupport::RunProcess;

const std::string kBinary = BINARY_DIR "/quadrel/quadrel";

std::string Success(const std::string& output) {
  return "{\"success\":1,\"error\":\"\",\"output\":" + output + "}\n";
}

std::string Failure(const std::string& error_json) {
  return "{\"success\":0,\"error\":" + error_json + ",\"output\":[]}\n";
}

class QuadrelIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quadrel_index_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Write("index",
          "# The collection's layout.\n"
          "Template, Hostname, Platform, Command\n"
          "\n"
          "acme_os_show_ports.textfsm, .*, acme_os, sh[[ow]] po[[rts]]\n"
          "acme_os_show_ports.textfsm:acme_os_show_speeds.textfsm:acme_os_show_names.textfsm, "
          ".*, acme_os, sh[[ow]] all\n"
          "acme_os_show_ports.textfsm:acme_os_show_missing.textfsm, .*, acme_os, sh[[ow]] gone\n"
          "solo_show_ports.textfsm, .*, solo, show ports\n");
    Write("acme_os_show_ports.textfsm",
          "Value Key PORT (\\S+)\n"
          "Value STATE (up|down)\n"
          "\n"
          "Start\n"
          "  ^port ${PORT} ${STATE} -> Record\n");
    Write("acme_os_show_speeds.textfsm",
          "Value PORT (\\S+)\n"
          "Value SPEED (\\d+)\n"
          "\n"
          "Start\n"
          "  ^speed ${PORT} ${SPEED} -> Record\n");
    Write("acme_os_show_names.textfsm",
          "Value List NAMES (\\S+)\n"
          "\n"
          "Start\n"
          "  ^name ${NAMES}\n");
    Write("solo_show_ports.textfsm",
          "Value PORT (\\S+)\n"
          "\n"
          "Start\n"
          "  ^port ${PORT} -> Record\n");
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }

  ProcessResult Run(const std::string& vendor, const std::string& os,
                    const std::string& command) {
    return RunProcess({kBinary, "-index", "-templatedir", dir_, "-vendor", vendor, "-os", os,
                       "-command", command},
                      kInput);
  }

  static constexpr const char* kInput =
      "port p1 up\nport p2 down\nspeed p2 100\nspeed p9 10\nname a\nname b\n";
  std::string dir_;
};

TEST_F(QuadrelIndexTest, PicksAndMergesTemplates) {
  const struct {
    std::string vendor, os, command, line;
  } cases[] = {
      {"Acme", "OS", "sh po",
       Success(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      {"acme", "os", "show ports",
       Success(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      // Merged by the first template's Key Value PORT; the third template's
      // one record (made at the end of the input) has no PORT, so it
      // extends no record.
      {"acme", "os", "sh all",
       Success(R"([{"NAMES":[],"PORT":"p1","SPEED":"","STATE":"up"},)"
               R"({"NAMES":[],"PORT":"p2","SPEED":"100","STATE":"down"}])")},
      // An empty -os: the platform is the vendor alone.
      {"Solo", "", "show ports", Success(R"([{"PORT":"p1"},{"PORT":"p2"}])")},
      {"acme", "os", "sh po x",
       Success(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      {"acme", "os", "sh ip int bx",
       Failure(R"("template not found in index: platform \"acme_os\", command \"sh ip int bx\"")")},
      {"acme", "", "sh po",
       Failure(R"("template not found in index: platform \"acme\", command \"sh po\"")")},
      {"acme", "os", "sh gone",
       Failure("\"template file not found: " + dir_ + "/acme_os_show_missing.textfsm\"")},
      {"", "os", "sh po", Failure(R"("command vendor and os are required")")},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.vendor, c.os, c.command);
    EXPECT_EQ(result.stdout_text, c.line) << c.command;
    EXPECT_EQ(result.status, c.line.find("\"success\":1") == std::string::npos ? 1 : 0);
    EXPECT_EQ(result.stderr_text, "");
  }
}

TEST_F(QuadrelIndexTest, BrokenOrMissingIndex) {
  Write("index", "Template, Hostname, Platform, Command\na.textfsm, .*, acme(, show\n");
  EXPECT_EQ(Run("acme", "os", "show").stdout_text,
            Failure("\"" + dir_ +
                    "/index:2: bad Platform expression \\\"acme(\\\": error parsing regexp: "
                    "missing closing ): `acme(`\""));
  unlink((dir_ + "/index").c_str());
  ProcessResult missing = Run("acme", "os", "show");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.stdout_text,
            Failure("\"open " + dir_ + "/index: no such file or directory\""));
}

TEST_F(QuadrelIndexTest, WithoutTheOptionTheIndexIsNotRead) {
  Write("index", "broken");
  ProcessResult result = RunProcess(
      {kBinary, "-templatedir", dir_, "-vendor", "acme", "-os", "os", "-command", "show ports"},
      kInput);
  EXPECT_EQ(result.stdout_text,
            Success(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])"));
}

}  // namespace
}  // namespace quadrel
