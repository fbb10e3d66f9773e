// Whole files: reading one, writing one, the existence test, and the error
// texts that name a file.
//
// A failure reads "OPERATION PATH: DESCRIPTION": OPERATION is the step that
// failed ("open", "read", "write", "chmod", "close"), PATH the path
// unchanged, and DESCRIPTION the system's text for the error number starting
// with a lower-case letter ("no such file or directory", "is a directory").
//
// Thread safety: functions over the file system; they keep no state.
#ifndef PLATFORM_FILE_FILE_H_
#define PLATFORM_FILE_FILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace platform {

// The failure "OPERATION PATH: DESCRIPTION" for errno_value.
Status FileError(std::string_view operation, std::string_view path, int errno_value);

Result<std::string> ReadWholeFile(const std::string& path);

// Reads a file that must be a regular one of at most max_bytes. It is opened
// without waiting (a FIFO with no writer does not block); a directory fails
// as reading it would ("read PATH: is a directory"), any other kind of file
// with "read PATH: not a regular file", a larger one with "read PATH: larger
// than N bytes".
Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

// True only when the system reports that path does not exist (ENOENT);
// other failures of stat are left to the reading that follows.
bool FileIsMissing(const std::string& path);

enum class Permissions {
  kUmasked,  // a new file gets mode less the umask; an existing one keeps its bits
  kExact,    // the file ends with exactly mode, whatever the umask or its old bits
};

// Creates or truncates path and writes all of text into it.
Status WriteWholeFile(const std::string& path, std::string_view text, mode_t mode,
                      Permissions permissions = Permissions::kUmasked);

}  // namespace platform

#endif  // PLATFORM_FILE_FILE_H_
