// The template file chosen for one device command.
//
// templateFilename joins the template directory (unchanged), "/", the
// vendor, "_", the operating system, "_", the command and ".textfsm". The
// vendor, operating system and command are lower-cased (ToLower), and the
// spaces (U+0020 only) of the command become "_" first; spaces elsewhere and
// other white space are kept.
//
// Thread safety: pure function.
#ifndef QUADREL_FILENAME_H_
#define QUADREL_FILENAME_H_

#include <string>
#include <string_view>

namespace quadrel {

std::string templateFilename(std::string_view templatedir, std::string_view vendor,
                             std::string_view osName, std::string_view command);

}  // namespace quadrel

#endif  // QUADREL_FILENAME_H_
