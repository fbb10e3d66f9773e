#include "quadrel/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace quadrel {
namespace {

// The text read, or the error's message.
std::string textOrError(const platform::Result<InputText>& input) {
  return input.ok() ? std::string(input->text()) : "error: " + input.message();
}

// Reads standard input from a pipe that gets the pieces one by one, each
// only once the reader has taken everything before it, so that each piece
// comes to the reader as a read of its own. Once the reader has given up,
// the rest is written without waiting.
std::string readPiecesFromPipe(const std::vector<std::string>& pieces) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::atomic<bool> reader_done = false;
  std::thread writer([&] {
    for (const std::string& piece : pieces) {
      for (int waited = 0; waited < 100000 && !reader_done; ++waited) {
        int unread = 0;
        if (ioctl(fds[1], FIONREAD, &unread) != 0 || unread == 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      size_t done = 0;
      while (done < piece.size()) {
        const ssize_t n = write(fds[1], piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    close(fds[1]);
  });
  const std::string got = textOrError(ReadInputText("", fds[0]));
  reader_done = true;
  writer.join();
  close(fds[0]);
  return got;
}

constexpr char kTooLong[] = "error: error reading stdin: line reader: token too long";

TEST(ReadInputTextTest, StandardInputJoinsLinesAndAFileKeepsItsBytes) {
  platform::testing::TempDir temp;
  const std::string max(65535, 'm');
  struct Case {
    std::vector<std::string> pieces;
    std::string from_stdin;
    std::string from_file;  // the bytes unchanged when empty
  } cases[] = {
      {{}, "", ""},
      {{"a\r", "\nb\r", "\n"}, "a\nb", ""},
      {{"a\r", "b\n"}, "a\rb", ""},
      {{"a", "\r"}, "a", ""},
      {{"x\n", "\n"}, "x\n", ""},
      {{"\r\n", "\r\n", "\n"}, "\n\n", ""},
      // Lines of exactly the limit, their line ends coming in reads of
      // their own.
      {{max, "\n", "b"}, max + "\nb", ""},
      {{max.substr(1), "\r", "\n", "b"}, max.substr(1) + "\nb", ""},
      {{"ok\n" + max}, "ok\n" + max, ""},
      // An over-long line after good lines: a file keeps the bytes up to the
      // first one past the limit, for the engine to report.
      {{"ok\r\n", max, "a\n", "more\n"}, kTooLong, "ok\r\n" + max + "a"},
      {{"ok\n", max.substr(0, 30000), max.substr(30000), "\r\n"}, kTooLong, "ok\n" + max + "\r"},
      {{max + "\r"}, kTooLong, max + "\r"},
      {{"a\n", max, "\r", "\n", "b"}, kTooLong, "a\n" + max + "\r"},
  };
  for (const Case& c : cases) {
    std::string input;
    for (const std::string& piece : c.pieces) input += piece;
    const std::string label = input.substr(0, 20);
    EXPECT_EQ(readPiecesFromPipe(c.pieces), c.from_stdin) << label;
    const std::string path = temp.path() + "/input.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    EXPECT_EQ(textOrError(ReadInputText(path, -1)), c.from_file.empty() ? input : c.from_file)
        << label;
  }
}

TEST(ReadInputTextTest, LinesAcrossTheReadBlocks) {
  // Past the first block of a file and through a pipe in many reads.
  std::string input;
  std::string joined;
  for (int i = 0; input.size() < (3 << 20); ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 97, 'x');
    input += line + (i % 3 ? "\r\n" : "\n");
    joined += line + "\n";
  }
  joined.pop_back();
  std::vector<std::string> pieces;
  for (size_t at = 0; at < input.size(); at += 7001) pieces.push_back(input.substr(at, 7001));
  EXPECT_TRUE(readPiecesFromPipe(pieces) == joined);

  platform::testing::TempDir temp;
  const std::string path = temp.path() + "/input.txt";
  const std::string long_line(70000, 'y');
  std::ofstream(path, std::ios::binary) << input << long_line << "\nafter\n";
  const std::string got = textOrError(ReadInputText(path, -1));
  EXPECT_TRUE(got == input + long_line.substr(0, 65536)) << got.size();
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

TEST(ReadInputTextTest, WaitsOnANonBlockingDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  // Each write follows the reader into its wait: it has met the empty
  // descriptor (EAGAIN) and not taken that for a failure.
  const pid_t reader_tid = gettid();
  std::thread writer([&] {
    EXPECT_TRUE(waitUntilPolling(reader_tid));
    EXPECT_EQ(write(fds[1], "a\r\nb", 4), 4);
    EXPECT_TRUE(waitUntilPolling(reader_tid));
    EXPECT_EQ(write(fds[1], "c\n", 2), 2);
    close(fds[1]);
  });
  const std::string got = textOrError(ReadInputText("", fds[0]));
  writer.join();
  close(fds[0]);
  EXPECT_EQ(got, "a\nbc");
}

TEST(ReadInputTextTest, ReadFailureOfStandardInput) {
  EXPECT_EQ(textOrError(ReadInputText("", -5)),
            "error: error reading stdin: read: bad file descriptor");
}

}  // namespace
}  // namespace quadrel
