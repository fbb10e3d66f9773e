// What quadrel -version prints: the project's version, as the build sets it
// (version.cc.in).
#ifndef QUADREL_VERSION_H_
#define QUADREL_VERSION_H_

namespace quadrel {

extern const char* const kVersion;

}  // namespace quadrel

#endif  // QUADREL_VERSION_H_
