#include "quadrel/filename.h"

#include <algorithm>

#include "quadrel/lowercase.h"

namespace quadrel {

std::string templateFilename(std::string_view templatedir, std::string_view vendor,
                             std::string_view osName, std::string_view command) {
  std::string underscored(command);
  std::replace(underscored.begin(), underscored.end(), ' ', '_');
  std::string name(templatedir);
  name += '/';
  name += ToLower(vendor);
  name += '_';
  name += ToLower(osName);
  name += '_';
  name += ToLower(underscored);
  name += ".textfsm";
  return name;
}

}  // namespace quadrel
