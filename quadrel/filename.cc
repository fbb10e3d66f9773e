/*
 * Builds the name by plain appending to one string: nothing is looked up on disk, no separator is
 * normalised, and empty parts still leave their "/" and "_" behind.
 */
#include "quadrel/filename.h"

#include <algorithm>

#include "platform/unicode/unicode.h"

namespace quadrel {

std::string templateFilename(std::string_view templatedir, std::string_view vendor,
                             std::string_view osName, std::string_view command) {
  std::string underscored(command);
  std::replace(underscored.begin(), underscored.end(), ' ', '_');
  std::string name(templatedir);
  name += '/';
  name += platform::unicode::ToLower(vendor);
  name += '_';
  name += platform::unicode::ToLower(osName);
  name += '_';
  name += platform::unicode::ToLower(underscored);
  name += ".textfsm";
  return name;
}

}  // namespace quadrel
