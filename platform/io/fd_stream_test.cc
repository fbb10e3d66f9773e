/*
 * Exercises FdReader and FdWriter on real descriptors: pipes, a temporary file, /dev/null and
 * /dev/full. Drain gathers input until end or failure and hands back the final IoResult, so a test
 * can check both the bytes and how reading stopped. The tests open and close the descriptors
 * themselves.
 */
#include "platform/io/fd_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

std::string Drain(FdReader& reader, IoResult* last) {
  std::string got;
  char buffer[8];
  for (;;) {
    IoResult r = reader.Read(buffer, sizeof buffer);
    // Appending comes before the check so that bytes delivered together with the final result are
    // kept. With 8-byte reads, the 11 bytes of "some input\n" need at least two rounds.
    got.append(buffer, r.count);
    if (r.eof || !r.status.ok()) {
      *last = r;
      return got;
    }
  }
}

TEST(FdReader, ReadsAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "some input\n", 11), 11);
  // Without this close the pipe would never report its end, and Drain would block once the 11
  // bytes were read.
  close(fds[1]);
  FdReader reader(fds[0]);
  IoResult last;
  EXPECT_EQ(Drain(reader, &last), "some input\n");
  EXPECT_TRUE(last.eof);
  close(fds[0]);
}

TEST(FdReader, DevNullIsAtItsEndAtOnce) {
  int fd = open("/dev/null", O_RDONLY);
  FdReader reader(fd);
  char c;
  EXPECT_TRUE(reader.Read(&c, 1).eof);
  close(fd);
}

TEST(FdReader, ReadsAFile) {
  testing::TempDir dir;
  const std::string path = dir.file("f");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "file bytes", 10), 10);
  // The write left the file offset at 10; reading from there would give end of input at once.
  lseek(fd, 0, SEEK_SET);
  FdReader reader(fd);
  IoResult last;
  EXPECT_EQ(Drain(reader, &last), "file bytes");
  EXPECT_TRUE(last.eof);
  close(fd);
}

TEST(FdReader, ClosedDescriptorIsEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  FdReader reader(fds[0]);  // its wake-up pipe may now reuse these numbers
  char c;
  EXPECT_TRUE(reader.Read(&c, 1).eof);
}

TEST(FdReader, InterruptEndsAPendingAndEveryLaterRead) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdReader reader(fds[0]);
  // The pause makes it likely that Read is already blocked, but an Interrupt that comes first must
  // end it too.
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    reader.Interrupt();
  });
  char c;
  EXPECT_TRUE(reader.Read(&c, 1).eof);  // the pipe stays open and empty
  interrupter.join();
  // A byte is now ready, so end of input below can only come from the earlier interrupt.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(reader.Read(&c, 1).eof);
  close(fds[0]);
  close(fds[1]);
}

TEST(FdWriter, WritesEverythingAndReportsAClosedPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FdWriter writer(fds[1]);
  IoResult r = writer.Write("abc");
  EXPECT_EQ(r.count, 3u);
  EXPECT_TRUE(r.status.ok());
  char buffer[3];
  ASSERT_EQ(read(fds[0], buffer, 3), 3);
  close(fds[0]);
  // By default SIGPIPE would kill the test process before Write could report anything.
  signal(SIGPIPE, SIG_IGN);
  r = writer.Write("def");
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.eof);  // the reader has gone: the end of the stream
  EXPECT_TRUE(r.status.ok()) << r.status.message();
  close(fds[1]);
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  FdWriter failing(full);
  r = failing.Write("ghi");
  EXPECT_FALSE(r.eof);
  EXPECT_EQ(r.status.message(), "write fd " + std::to_string(full) + ": no space left on device");
  close(full);
}

}  // namespace
}  // namespace platform
