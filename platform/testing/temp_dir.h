// A scratch directory for a test: made fresh under the system's temporary
// directory, removed with everything in it by the destructor.
//
// Thread safety: none needed; the object is only read after construction.
#ifndef PLATFORM_TESTING_TEMP_DIR_H_
#define PLATFORM_TESTING_TEMP_DIR_H_

#include <string>

namespace platform::testing {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_TEMP_DIR_H_
