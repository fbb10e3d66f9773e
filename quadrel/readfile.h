// Whole-file reading and the existence test, with the error texts users see.
//
// Failures read "open PATH: DESCRIPTION" when the file cannot be opened and
// "read PATH: DESCRIPTION" when reading it fails, DESCRIPTION being the
// system's text for the error number starting with a lower-case letter
// ("no such file or directory", "is a directory").
//
// Thread safety: pure functions over the file system.
#ifndef QUADREL_READFILE_H_
#define QUADREL_READFILE_H_

#include <string>

#include "platform/status/status.h"

namespace quadrel {

platform::Result<std::string> ReadWholeFile(const std::string& path);

// The largest template that ReadTemplateFile reads.
inline constexpr size_t kMaxTemplateBytes = 16 << 20;

// Reads a file that must be a regular one of at most max_bytes. It is opened
// without waiting (a FIFO with no writer does not block); a directory fails
// as reading it would ("read PATH: is a directory"), any other kind of file
// with "read PATH: not a regular file", a larger one with "read PATH: larger
// than N bytes".
platform::Result<std::string> ReadTemplateFile(const std::string& path,
                                               size_t max_bytes = kMaxTemplateBytes);

// True only when the system reports that path does not exist (ENOENT);
// other failures of stat are left to the reading that follows.
bool FileIsMissing(const std::string& path);

// The system's description of errno_value, first letter lower-cased.
std::string ErrorDescription(int errno_value);

}  // namespace quadrel

#endif  // QUADREL_READFILE_H_
