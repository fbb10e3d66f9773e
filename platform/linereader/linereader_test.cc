#include "platform/linereader/linereader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct Lines {
  std::vector<std::string> lines;
  std::string error;
};

Lines readAll(LineReader& reader) {
  Lines out;
  std::string_view line;
  while (reader.Next(&line)) out.lines.emplace_back(line);
  out.error = reader.status().message();
  return out;
}

Lines readText(std::string_view text) {
  LineReader reader(text);
  return readAll(reader);
}

// Writes text into a pipe from another thread and reads it through the fd.
Lines readPipe(const std::string& text) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fds[1], text.data() + done, std::min<size_t>(text.size() - done, 7000));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  LineReader reader(fds[0]);
  Lines out = readAll(reader);
  writer.join();
  close(fds[0]);
  return out;
}

constexpr char kTooLong[] = "line reader: token too long";

TEST(LineReaderTest, SplitsLikeBothSources) {
  const std::string max(65535, 'x');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {"\n", {""}, ""},
      {"a\nb", {"a", "b"}, ""},
      {"a\nb\n", {"a", "b"}, ""},
      {"a\r\nb\r\n", {"a", "b"}, ""},
      {"a\r", {"a"}, ""},
      {"a\r\r\n", {"a\r"}, ""},
      {"a\rb\n", {"a\rb"}, ""},
      {"x\n\n", {"x", ""}, ""},
      {max + "\n" + max, {max, max}, ""},
      {"a\n" + max + "y\nb", {"a"}, kTooLong},
      {"a\n" + max.substr(1) + "\r\n", {"a", max.substr(1)}, ""},
      {max + "\r\n", {}, kTooLong},
      {max + "y", {}, kTooLong},
  };
  for (const Case& c : cases) {
    const Lines text = readText(c.input);
    EXPECT_EQ(text.lines, c.lines) << c.input.substr(0, 20);
    EXPECT_EQ(text.error, c.error) << c.input.substr(0, 20);
    const Lines piped = readPipe(c.input);
    EXPECT_EQ(piped.lines, c.lines) << c.input.substr(0, 20);
    EXPECT_EQ(piped.error, c.error) << c.input.substr(0, 20);
  }
}

TEST(LineReaderTest, ManyLinesThroughChunkBoundaries) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    expected.push_back("line " + std::to_string(i));
    input += expected.back() + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(readPipe(input).lines, expected);
}

// Whether thread tid of this process came to block in poll(2) within 10 s.
bool waitUntilPolling(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 10000; ++i) {
    std::ifstream in(path);
    long number = -1;  // stays -1 while the thread runs
    in >> number;
    if (number == SYS_poll || number == SYS_ppoll) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(LineReaderTest, WaitsOnANonBlockingDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  // Each write follows the reader into its wait: it has met the empty
  // descriptor (EAGAIN) and not taken that for a failure.
  const pid_t reader_tid = gettid();
  std::thread writer([&] {
    EXPECT_TRUE(waitUntilPolling(reader_tid));
    EXPECT_EQ(write(fds[1], "a\nb", 3), 3);
    EXPECT_TRUE(waitUntilPolling(reader_tid));
    EXPECT_EQ(write(fds[1], "c\n", 2), 2);
    close(fds[1]);
  });
  LineReader reader(fds[0]);
  const Lines lines = readAll(reader);
  writer.join();
  close(fds[0]);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(lines.error, "");
}

TEST(LineReaderTest, ReadFailureIsReported) {
  LineReader reader(-5);
  std::string_view line;
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_EQ(reader.status().message(), "read: bad file descriptor");
}

}  // namespace
}  // namespace platform
