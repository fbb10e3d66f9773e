/*
 * Runs the file functions on real files in a temporary directory and compares bytes, permission
 * bits and exact message texts. Inputs are laid out with std::ofstream rather than WriteWholeFile,
 * so the reading tests do not depend on the writing code.
 */
#include "platform/file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

class FileTest : public ::testing::Test {
 protected:
  // The stream is a temporary destroyed at the end of its statement, so the content is flushed and
  // the file closed before the path is returned. An existing file of that name is replaced.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  mode_t ModeOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
  }

  testing::TempDir dir_;
};

TEST_F(FileTest, ReadsBytesUnchanged) {
  std::string big(300000, 'x');
  big[0] = '\0';
  big += "\r\n\n";
  // The empty file gives no length to size the buffer from, so it takes the 65536-byte default;
  // big gets 300004 bytes for its 300003.
  for (const std::string& content : {std::string(), std::string("a\r\nb\n\n"), big}) {
    auto read = ReadWholeFile(Write("f", content));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(*read, content);
  }
}

TEST_F(FileTest, ReadErrorTexts) {
  const std::string& dir = dir_.path();
  Write("file", "x");
  // A directory opens for reading and fails only at the read, while a path through a plain file
  // already fails at open.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir + "/none", "open " + dir + "/none: no such file or directory"},
      {dir, "read " + dir + ": is a directory"},
      {dir + "/file/x", "open " + dir + "/file/x: not a directory"},
  };
  for (const auto& c : cases) {
    auto read = ReadWholeFile(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
}

TEST_F(FileTest, RegularFilesOfLimitedSize) {
  const std::string& dir = dir_.path();
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      // Opening the FIFO must not wait for a writer.
      {fifo, "read " + fifo + ": not a regular file"},
      {dir + "/zero", "read " + dir + "/zero: not a regular file"},
      {dir, "read " + dir + ": is a directory"},
      {Write("eleven", "01234567890"), "read " + dir + "/eleven: larger than 10 bytes"},
      {dir + "/none", "open " + dir + "/none: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto read = ReadRegularFile(c.path, 10);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
  // Exactly at the limit: 10 bytes go into a buffer of 11, and the next read returns 0.
  auto ten = ReadRegularFile(Write("ten", "0123456789"), 10);
  ASSERT_TRUE(ten.ok()) << ten.message();
  EXPECT_EQ(*ten, "0123456789");
}

TEST_F(FileTest, OnlyAMissingFileIsMissing) {
  const std::string& dir = dir_.path();
  Write("file", "x");
  EXPECT_TRUE(FileIsMissing(dir + "/none"));
  // A missing parent gives ENOENT too.
  EXPECT_TRUE(FileIsMissing(dir + "/none/x"));
  EXPECT_FALSE(FileIsMissing(dir + "/file"));
  EXPECT_FALSE(FileIsMissing(dir + "/file/x"));  // not a directory
  EXPECT_FALSE(FileIsMissing(dir));
}

TEST_F(FileTest, WritesAndTruncates) {
  const std::string path = Write("f", "a longer old content");
  // The length 9 is given because a plain literal would end at the NUL. The text is shorter than
  // the old 20 bytes, so a tail left untruncated would show.
  ASSERT_TRUE(WriteWholeFile(path, std::string("new\0bytes", 9), 0644).ok());
  auto read = ReadWholeFile(path);
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, std::string("new\0bytes", 9));
}

TEST_F(FileTest, ExactPermissionsOverrideTheOldBitsAndTheUmask) {
  const std::string path = Write("key", "old");
  // Sets old bits that do not depend on the umask under which Write created the file.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WriteWholeFile(path, "x", 0600).ok());
  EXPECT_EQ(ModeOf(path), 0644u);  // kept: the existing file's bits
  ASSERT_TRUE(WriteWholeFile(path, "x", 0600, Permissions::kExact).ok());
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(FileTest, WriteErrorTexts) {
  const std::string& dir = dir_.path();
  // Unlike reading, writing to a directory fails already at open.
  EXPECT_EQ(WriteWholeFile(dir, "x", 0644).message(), "open " + dir + ": is a directory");
  EXPECT_EQ(WriteWholeFile(dir + "/none/f", "x", 0644).message(),
            "open " + dir + "/none/f: no such file or directory");
}

TEST(ErrorDescription, StartsLowerCase) {
  EXPECT_EQ(ErrorDescription(EACCES), "permission denied");
  EXPECT_EQ(ErrorDescription(ENOENT), "no such file or directory");
}

}  // namespace
}  // namespace platform
