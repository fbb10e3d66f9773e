/*
 * Sends real signals to the test process and checks what SignalPipe delivers, what it refuses and
 * which dispositions remain after its destructor has run.
 */
#include "platform/signals/signal_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace platform {
namespace {

// A timeout of 0 only looks. A timeout and a poll error both give false.
bool Readable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeoutMs) == 1;
}

TEST(SignalPipeTest, CaughtSignalsArriveInOrderAndDefaultsComeBack) {
  {
    Result<std::unique_ptr<SignalPipe>> caught = SignalPipe::Catch({SIGTERM, SIGHUP});
    ASSERT_TRUE(caught.ok()) << caught.message();
    SignalPipe& signals = **caught;
    EXPECT_FALSE(Readable(signals.fd(), 0));
    EXPECT_EQ(signals.Take(), 0);
    // From another thread too: the handler runs wherever the signal lands.
    std::thread([] { kill(getpid(), SIGHUP); }).join();
    // The join above means that SIGHUP was sent first, the order the Takes below expect.
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(Readable(signals.fd(), 5000));
    EXPECT_EQ(signals.Take(), SIGHUP);
    EXPECT_EQ(signals.Take(), SIGTERM);
    EXPECT_EQ(signals.Take(), 0);

    // Must fail while `caught` is alive; the inner scope then ends it before the dispositions are
    // checked.
    Result<std::unique_ptr<SignalPipe>> second = SignalPipe::Catch({SIGINT});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.message(), "signals are already being caught");
  }
  for (int signal : {SIGTERM, SIGHUP}) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

TEST(SignalPipeTest, AnIgnoredSignalStaysIgnored) {
  signal(SIGHUP, SIG_IGN);
  {
    Result<std::unique_ptr<SignalPipe>> caught = SignalPipe::Catch({SIGHUP});
    ASSERT_TRUE(caught.ok()) << caught.message();
    kill(getpid(), SIGHUP);
    // Waits the full 100 ms when, as expected, nothing arrives.
    EXPECT_FALSE(Readable((*caught)->fd(), 100));
  }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  // The disposition belongs to the whole process, so it is reset for later tests.
  signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace platform
