// The device output that quadrel parses.
//
// From a file the bytes are taken unchanged. From a descriptor (standard
// input) the text goes through the line reader: its lines joined by single
// line feeds, so carriage-return line ends become line feeds and the final
// line end is dropped; a failure, an over-long line included, gives
// "error reading stdin: " and the reader's description.
//
// Thread safety: pure functions over files and descriptors.
#ifndef QUADREL_INPUT_H_
#define QUADREL_INPUT_H_

#include <string>

#include "platform/status/status.h"

namespace quadrel {

// Reads inputfile when it is not empty, else everything on stdin_fd.
platform::Result<std::string> ReadInputText(const std::string& inputfile, int stdin_fd);

}  // namespace quadrel

#endif  // QUADREL_INPUT_H_
