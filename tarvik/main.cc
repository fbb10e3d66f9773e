// tarvik: runs one command line on a remote Windows host through its WinRM
// service, or prints the version, or writes a client certificate.
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tarvik/remote_run.h"
#include "tarvik/run_flow.h"

int main(int argc, char** argv) {
  // A standard descriptor closed at start would be taken by the first file or
  // socket the program opens, which would then be read as input or written
  // to as output. /dev/null in its place reads as end of input and discards
  // output, which is what the closed descriptor meant.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }

  // A reader that closes standard output early must not end the program
  // with SIGPIPE; writes fail with EPIPE instead and the run handles that.
  std::signal(SIGPIPE, SIG_IGN);

#ifdef __GLIBC__
  // Every Receive answer passes through a few buffers of its own size (the
  // body, the parser's copy of it, the decoded output), each allocated and
  // freed once per answer. By default glibc maps and unmaps each one over
  // 128 KiB and hands the top of the heap back after it, which costs system
  // calls and page faults on every answer. Both stay in the heap instead:
  // the peak is the same, it is only not given back and taken again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif

  tarvik::Invocation invocation;
  invocation.program = argc > 0 && argv[0] != nullptr ? argv[0] : "tarvik";
  invocation.argv = argc > 0 ? argv : nullptr;
  for (int i = 1; i < argc; ++i) invocation.arguments.emplace_back(argv[i]);
  invocation.username_variable = std::getenv("WINRM_USERNAME");
  invocation.password_variable = std::getenv("WINRM_PASSWORD");
  // Static: read after the stack of the run has been left.
  static int failure_status = 1;
  invocation.failure_status = &failure_status;
  try {
    return tarvik::RunTarvik(invocation, stdout, stderr, tarvik::RunOnStandardStreams);
  } catch (const std::bad_alloc&) {
    // Whatever was under way has been left; the message needs no memory.
    static const char kMessage[] = "out of memory\n";
    (void)!write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
    return failure_status;
  }
}
