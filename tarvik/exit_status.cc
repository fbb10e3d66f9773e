#include "tarvik/exit_status.h"

namespace tarvik {

int processStatus(int64_t exitCode) {
  int low = static_cast<int>(static_cast<uint64_t>(exitCode) & 0xFF);
  if (exitCode != 0 && low == 0) return 1;
  return low;
}

}  // namespace tarvik
