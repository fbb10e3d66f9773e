/*
 * Puts real threads on the two ends of a SyncPipe, because a non-empty Write returns only when its
 * bytes are taken or an end is closed. The tests cover partial reads, closing from either side,
 * competing writers and many mixes of sizes. ReadAll does the reading where only the joined bytes
 * and the last result matter.
 */
#include "platform/sync/pipe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/sync/wait_group.h"

namespace platform {
namespace {

// Reads until end of stream or an error and stores that final result in `last`. `block` is capped
// at the 64 bytes of the buffer and must not be 0, since a Read of size 0 takes nothing from a
// pending Write and the loop would spin.
std::string ReadAll(SyncPipe& pipe, size_t block, IoResult* last) {
  std::string got;
  char buffer[64];
  for (;;) {
    IoResult r = pipe.Read(buffer, std::min(block, sizeof buffer));
    got.append(buffer, r.count);
    if (r.eof || !r.status.ok()) {
      *last = r;
      return got;
    }
  }
}

TEST(SyncPipe, WriteReturnsOnlyOnceReadersTookEverything) {
  SyncPipe pipe;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    IoResult r = pipe.Write("hello, world");
    EXPECT_EQ(r.count, 12u);
    EXPECT_TRUE(r.status.ok());
    written = true;
    // Without this close, ReadAll below would wait for more bytes and not return.
    pipe.CloseWrite();
  });
  // That the Write still waits while bytes are offered shows in
  // CloseReadFailsPendingAndLaterWrites: it returns the part taken then.
  char buffer[5];
  IoResult r = pipe.Read(buffer, 5);
  EXPECT_EQ(std::string(buffer, r.count), "hello");
  IoResult last;
  // The first Read took 5 of the 12 bytes; the other 7 come in blocks of 3, 3 and 1.
  EXPECT_EQ(ReadAll(pipe, 3, &last), ", world");
  EXPECT_TRUE(last.eof);
  EXPECT_TRUE(last.status.ok());
  writer.join();
  EXPECT_TRUE(written);
}

TEST(SyncPipe, CloseWithErrorReachesReaderAfterTheBytes) {
  SyncPipe pipe;
  std::thread writer([&] {
    EXPECT_EQ(pipe.Write("abc").count, 3u);
    pipe.CloseWrite(Status::Error("unknown error EOF"));
  });
  IoResult last;
  EXPECT_EQ(ReadAll(pipe, 64, &last), "abc");
  EXPECT_FALSE(last.eof);
  EXPECT_EQ(last.status.message(), "unknown error EOF");
  writer.join();
  // Writes after the close fail; later reads keep returning the error.
  EXPECT_EQ(pipe.Write("x").status.message(), kClosedPipe);
  char c;
  EXPECT_EQ(pipe.Read(&c, 1).status.message(), "unknown error EOF");
}

TEST(SyncPipe, CloseReadFailsPendingAndLaterWrites) {
  SyncPipe pipe;
  std::thread writer([&] {
    IoResult r = pipe.Write("0123456789");
    // The reader takes 4 of the 10 bytes before it closes, so the Write reports both a count and
    // an error.
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.status.message(), kClosedPipe);
  });
  char buffer[4];
  EXPECT_EQ(pipe.Read(buffer, 4).count, 4u);
  pipe.CloseRead();
  writer.join();
  IoResult later = pipe.Write("more");
  EXPECT_EQ(later.count, 0u);
  EXPECT_EQ(later.status.message(), kClosedPipe);
  EXPECT_TRUE(pipe.Read(buffer, 4).eof);
}

TEST(SyncPipe, ReadAfterCloseWithoutWriteIsEndOfStream) {
  SyncPipe pipe;
  pipe.CloseWrite();
  pipe.CloseWrite(Status::Error("ignored: only the first close counts"));
  char c;
  IoResult r = pipe.Read(&c, 1);
  EXPECT_TRUE(r.eof);
  EXPECT_TRUE(r.status.ok());
}

TEST(SyncPipe, ConcurrentWritesArriveWhole) {
  SyncPipe pipe;
  const std::string a(1000, 'a'), b(1000, 'b');
  WaitGroup writers;
  writers.Add(2);
  std::thread wa([&] { (void)pipe.Write(a); writers.Done(); });
  std::thread wb([&] { (void)pipe.Write(b); writers.Done(); });
  // Waits for both writers, since an earlier close would cut a pending Write short.
  std::thread closer([&] { writers.Wait(); pipe.CloseWrite(); });
  IoResult last;
  std::string got = ReadAll(pipe, 7, &last);
  wa.join();
  wb.join();
  closer.join();
  // Either thread may go first, but the two texts must not mix.
  EXPECT_TRUE(got == a + b || got == b + a);
}

// Reads of every size against writes of every size, the reader sometimes
// already waiting with its buffer and sometimes coming to a pending write:
// the bytes arrive whole and in order, and each Write reports all of them.
TEST(SyncPipe, BytesArriveInOrderWhateverTheSizes) {
  SyncPipe pipe;
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    size_t at = 0;
    // Each piece is one byte longer than the last: sizes 1 to 76 make 2926 bytes, and substr cuts
    // the next piece, of size 77, to the 74 that are left.
    for (size_t size = 1; at < sent.size(); size = size % 97 + 1) {
      std::string_view piece = std::string_view(sent).substr(at, size);
      IoResult r = pipe.Write(piece);
      EXPECT_EQ(r.count, piece.size());
      EXPECT_TRUE(r.status.ok());
      at += piece.size();
      if (size % 7 == 0) std::this_thread::yield();
    }
    pipe.CloseWrite();
  });
  std::string got;
  char buffer[64];
  // Sizes go from 1 to 64, the whole buffer, and then start again at 1.
  for (size_t size = 1;; size = size % 64 + 1) {
    IoResult r = pipe.Read(buffer, size);
    got.append(buffer, r.count);
    if (r.eof) break;
    ASSERT_TRUE(r.status.ok());
    if (size % 5 == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(got, sent);
}

}  // namespace
}  // namespace platform
