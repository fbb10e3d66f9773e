// Both sources are read in blocks of at least kBlock bytes straight into the
// text's buffer, which grows by remapping its pages rather than by copying.
// As each block arrives the line splitter finds its lines, so a line over
// the limit is met as soon as it is read; standard input's lines are also
// joined as they are found, in place (the joined text is never longer than
// what was read).
#include "quadrel/input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file/file.h"
#include "platform/linereader/linereader.h"

namespace quadrel {

InputText::~InputText() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

InputText::InputText(InputText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

InputText& InputText::operator=(InputText&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool InputText::reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  capacity = (std::max(capacity, capacity_ * 2) + page - 1) / page * page;
  void* grown = data_ == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0)
                    : ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kMaxSizeHint = 64 << 20;
constexpr size_t kMaxContent = platform::LineSplitter::kMaxLineLength - 1;

}  // namespace

// Reads one descriptor to its end into an InputText.
class InputFiller {
 public:
  enum class Outcome { kEnd, kTooLong, kReadError, kOutOfMemory };

  InputFiller(InputText* text, bool join_lines) : text_(text), join_lines_(join_lines) {}

  // errno is kept for kReadError.
  Outcome Fill(int fd, size_t size_hint) {
    if (!text_->reserve(std::max(size_hint + 1, kBlock))) return Outcome::kOutOfMemory;
    for (;;) {
      if (text_->capacity_ - filled_ < kBlock / 4 && !text_->reserve(filled_ + kBlock)) {
        return Outcome::kOutOfMemory;
      }
      const ssize_t got = ::read(fd, text_->data_ + filled_, text_->capacity_ - filled_);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // A descriptor that the caller left non-blocking is waited on.
          pollfd readable = {fd, POLLIN, 0};
          if (::poll(&readable, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return Outcome::kReadError;
      }
      if (got == 0) break;
      filled_ += static_cast<size_t>(got);
      if (!takeLines(/*at_end=*/false)) return Outcome::kTooLong;
    }
    if (!takeLines(/*at_end=*/true)) return Outcome::kTooLong;
    finish();
    return Outcome::kEnd;
  }

 private:
  // Hands the lines among the bytes read so far to the splitter; with
  // at_end, the last line too. False at an over-long line. Unchanged bytes
  // end, for a file, at the first byte past the limit of an over-long line.
  bool takeLines(bool at_end) {
    return join_lines_ ? takeLines<true>(at_end) : takeLines<false>(at_end);
  }

  template <bool kJoin>
  bool takeLines(bool at_end) {
    // Worked on in locals, which the stores into the text cannot alias.
    char* const data = text_->data_;
    const size_t filled = filled_;
    platform::LineSplitter splitter = splitter_;
    size_t line_start = line_start_;
    size_t joined = joined_;
    platform::LineSplitter::Outcome outcome;
    for (;;) {
      std::string_view line;
      size_t taken;
      outcome = splitter.Next(std::string_view(data + line_start, filled - line_start), at_end,
                              &line, &taken);
      if (outcome != platform::LineSplitter::Outcome::kLine) break;
      if constexpr (kJoin) {
        // The line feed goes where the line's own end was; only a last line
        // without one puts it past the bytes read, and the buffer always has
        // room beyond them (Fill).
        std::memmove(data + joined, line.data(), line.size());
        joined += line.size();
        data[joined++] = '\n';
      }
      line_start += taken;
    }
    splitter_ = splitter;
    line_start_ = line_start;
    joined_ = joined;
    if (outcome == platform::LineSplitter::Outcome::kTooLong) return tooLong();
    if (kJoin && joined_ != line_start_) {
      // Keeps the unfinished line next to the joined text.
      std::memmove(data + joined_, data + line_start_, filled_ - line_start_);
      filled_ = joined_ + (filled_ - line_start_);
      line_start_ = joined_;
    }
    return true;
  }

  bool tooLong() {
    text_->size_ = join_lines_ ? 0 : line_start_ + kMaxContent + 1;
    return false;
  }

  // The lines are joined with one line feed between each two, none after
  // the last.
  void finish() { text_->size_ = join_lines_ ? (joined_ > 0 ? joined_ - 1 : 0) : filled_; }

  InputText* text_;
  const bool join_lines_;
  platform::LineSplitter splitter_;
  size_t filled_ = 0;      // bytes in the buffer
  size_t line_start_ = 0;  // start of the line not yet complete
  size_t joined_ = 0;      // end of the joined lines (join_lines_ only)
};

platform::Result<InputText> ReadInputText(const std::string& inputfile, int stdin_fd) {
  InputText text;
  if (inputfile.empty()) {
    InputFiller filler(&text, /*join_lines=*/true);
    switch (filler.Fill(stdin_fd, 0)) {
      case InputFiller::Outcome::kEnd: return text;
      case InputFiller::Outcome::kTooLong:
        return platform::Status::Error(std::string("error reading stdin: ") +
                                       platform::LineSplitter::kTooLongMessage);
      case InputFiller::Outcome::kReadError:
        return platform::Status::Error("error reading stdin: read: " + platform::ErrorDescription(errno));
      case InputFiller::Outcome::kOutOfMemory: break;
    }
    return platform::Status::Error("out of memory");
  }
  int fd;
  do {
    fd = ::open(inputfile.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return platform::FileError("open", inputfile, errno);
  }
  struct stat info;
  size_t size_hint = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // Only a hint: a file with an over-long first line is not read whole.
    size_hint = std::min(static_cast<size_t>(info.st_size), kMaxSizeHint);
  }
  InputFiller filler(&text, /*join_lines=*/false);
  const InputFiller::Outcome outcome = filler.Fill(fd, size_hint);
  const int saved = errno;
  ::close(fd);
  switch (outcome) {
    case InputFiller::Outcome::kEnd:
    case InputFiller::Outcome::kTooLong: return text;
    case InputFiller::Outcome::kReadError:
      return platform::FileError("read", inputfile, saved);
    case InputFiller::Outcome::kOutOfMemory: break;
  }
  return platform::Status::Error("out of memory");
}

}  // namespace quadrel
