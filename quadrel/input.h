// The device output that quadrel parses, read whole before the template is
// looked for, in large blocks into one buffer that the engine then splits
// into lines.
//
// From a file the bytes are taken unchanged. From a descriptor (standard
// input) the text is its lines (platform/linereader) joined by single line
// feeds, so carriage-return line ends become line feeds and the final line
// end is dropped; a failure, an over-long line included, gives "error
// reading stdin: " and the splitter's description. A file is read only up to
// its first over-long line (the engine reports that line when it reaches
// it), so a file without line ends is not read whole.
//
// Thread safety: pure functions over files and descriptors; an InputText is
// a plain value.
#ifndef QUADREL_INPUT_H_
#define QUADREL_INPUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace quadrel {

// A text in a buffer of its own that grows without being copied.
class InputText {
 public:
  InputText() = default;
  ~InputText();
  InputText(InputText&& other) noexcept;
  InputText& operator=(InputText&& other) noexcept;
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;

  std::string_view text() const { return {data_, size_}; }

 private:
  friend class InputFiller;
  // Makes room for at least capacity bytes; false when memory ran out.
  bool reserve(size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads inputfile when it is not empty, else everything on stdin_fd.
platform::Result<InputText> ReadInputText(const std::string& inputfile, int stdin_fd);

}  // namespace quadrel

#endif  // QUADREL_INPUT_H_
