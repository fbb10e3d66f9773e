/*
 * Checks file reading against real files in a temporary directory made afresh for each fixture
 * test. The cases pin the exact message texts, the byte-for-byte content, the limits on template
 * files and the narrow meaning of a missing file.
 */
#include "quadrel/readfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace quadrel {
namespace {

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/quadrel_readfile_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

TEST_F(ReadFileTest, ReadsBytesUnchanged) {
  // Large content with a leading NUL and mixed line ends would expose a reader that stops at a
  // NUL, reads just one small block or translates line ends.
  std::string big(300000, 'x');
  big[0] = '\0';
  big += "\r\n\n";
  for (const std::string& content : {std::string(), std::string("a\r\nb\n\n"), big}) {
    auto read = ReadWholeFile(Write("f", content));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, content);
  }
}

TEST_F(ReadFileTest, ErrorTexts) {
  Write("file", "x");
  // The verb in each message shows the step that failed: a directory can be opened and fails on
  // reading, while a path below a plain file already fails to open.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_ + "/none", "open " + dir_ + "/none: no such file or directory"},
      {dir_, "read " + dir_ + ": is a directory"},
      {dir_ + "/file/x", "open " + dir_ + "/file/x: not a directory"},
  };
  for (const auto& c : cases) {
    auto read = ReadWholeFile(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
}

TEST_F(ReadFileTest, TemplatesAreRegularFilesOfLimitedSize) {
  const std::string fifo = dir_ + "/fifo";
  // The link to /dev/zero checks that the target's kind counts, not the link's; reading it would
  // never reach an end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ::symlink("/dev/zero", (dir_ + "/zero").c_str());
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      // Opening the FIFO must not wait for a writer.
      {fifo, "read " + fifo + ": not a regular file"},
      {dir_ + "/zero", "read " + dir_ + "/zero: not a regular file"},
      {dir_, "read " + dir_ + ": is a directory"},
      {Write("eleven", "01234567890"), "read " + dir_ + "/eleven: larger than 10 bytes"},
      {dir_ + "/none", "open " + dir_ + "/none: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto read = ReadTemplateFile(c.path, 10);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
  // The limit is inclusive: with 10 allowed, ten bytes are read and the eleven above are refused.
  auto ten = ReadTemplateFile(Write("ten", "0123456789"), 10);
  ASSERT_TRUE(ten.ok()) << ten.message();
  EXPECT_EQ(*ten, "0123456789");
  EXPECT_EQ(kMaxTemplateBytes, 16u << 20);
}

TEST_F(ReadFileTest, OnlyAMissingFileIsMissing) {
  Write("file", "x");
  EXPECT_TRUE(FileIsMissing(dir_ + "/none"));
  // A missing parent directory is reported as ENOENT too, so it counts as missing.
  EXPECT_TRUE(FileIsMissing(dir_ + "/none/x"));
  EXPECT_FALSE(FileIsMissing(dir_ + "/file"));
  EXPECT_FALSE(FileIsMissing(dir_ + "/file/x"));  // not a directory
  EXPECT_FALSE(FileIsMissing(dir_));
}

TEST(ErrorDescription, StartsLowerCase) {
  EXPECT_EQ(ErrorDescription(EACCES), "permission denied");
  EXPECT_EQ(ErrorDescription(ENOENT), "no such file or directory");
}

}  // namespace
}  // namespace quadrel
