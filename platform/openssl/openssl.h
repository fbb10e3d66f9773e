// Glue for OpenSSL: the text of the library's queued error, and owning
// pointers that free an object with the library's own function.
//
// Thread safety: the library keeps one error queue per thread; TakeError
// reads and empties the calling thread's.
#ifndef PLATFORM_OPENSSL_OPENSSL_H_
#define PLATFORM_OPENSSL_OPENSSL_H_

#include <memory>
#include <string>
#include <string_view>

namespace platform::openssl {

// "CONTEXT: TEXT", TEXT being the library's description of the oldest
// error queued on this thread (the first thing that went wrong); CONTEXT
// alone when none is queued. Empties the queue, so that later calls start
// clean.
std::string TakeError(std::string_view context);

// Owned<X509, X509_free> holds an X509 and frees it with X509_free.
template <typename T, auto Free>
struct FreeWith {
  void operator()(T* object) const { Free(object); }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

}  // namespace platform::openssl

#endif  // PLATFORM_OPENSSL_OPENSSL_H_
