// Names for the cases of a parameterised test: pass CaseName() as the last
// argument of INSTANTIATE_TEST_SUITE_P for cases whose struct has a `name`
// field written for people ("stalled delete, long timeout").
//
// Thread safety: a pure function.
#ifndef PLATFORM_TESTING_CASE_NAME_H_
#define PLATFORM_TESTING_CASE_NAME_H_

#include <cctype>
#include <string>

namespace platform::testing {

// The case's `name` with every byte but ASCII letters and digits made "_",
// as test names must be.
struct CaseName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    std::string name = info.param.name;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
  }
};

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_CASE_NAME_H_
