// Unicode simple lower-case mapping of UTF-8 text.
//
// Every character is replaced by its simple (one-to-one) lower-case form;
// characters without one are kept, and each byte that is not part of valid
// UTF-8 becomes U+FFFD. The mapping table is generated from the Unicode
// character database (tools/gen_lowercase_table.py) and is constant data,
// so nothing runs at start-up.
//
// Thread safety: pure functions.
#ifndef QUADREL_LOWERCASE_H_
#define QUADREL_LOWERCASE_H_

#include <string>
#include <string_view>

namespace quadrel {

char32_t ToLowerRune(char32_t code_point);

std::string ToLower(std::string_view text);

}  // namespace quadrel

#endif  // QUADREL_LOWERCASE_H_
