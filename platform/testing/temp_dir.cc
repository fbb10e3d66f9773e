/*
 * Creates a uniquely named directory with mkdtemp; on failure the path is the shared /tmp, which
 * the destructor therefore leaves alone.
 */
#include "platform/testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace platform::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

}  // namespace platform::testing
