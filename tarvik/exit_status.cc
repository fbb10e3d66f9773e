#include "tarvik/exit_status.h"

namespace tarvik {

int ProcessStatus(int64_t exit_code) {
  int low = static_cast<int>(static_cast<uint64_t>(exit_code) & 0xFF);
  if (exit_code != 0 && low == 0) return 1;
  return low;
}

}  // namespace tarvik
