// The process status for a remote exit code. The operating system keeps
// only the low 8 bits of a status, so a code such as 256 would read as
// success; a non-zero code whose low 8 bits are all zero becomes 1 instead.
// Every other code gives its low 8 bits (3 gives 3, -1 gives 255).
//
// Thread safety: a pure function.
#ifndef TARVIK_EXIT_STATUS_H_
#define TARVIK_EXIT_STATUS_H_

#include <cstdint>

namespace tarvik {

int ProcessStatus(int64_t exit_code);

}  // namespace tarvik

#endif  // TARVIK_EXIT_STATUS_H_
