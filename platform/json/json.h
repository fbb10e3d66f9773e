// JSON writing: string escaping and objects with sorted keys.
//
// Strings are written HTML-safe: '"' and '\' get a backslash; line feed,
// carriage return and tab become \n, \r, \t; other bytes below 0x20 and the
// characters '<', '>', '&' become \u00XX (lower-case hex); U+2028 and U+2029
// become \u2028 and \u2029; each byte that is not part of valid UTF-8
// becomes \ufffd. Everything else, DEL and non-ASCII included, is copied.
//
// Everything appends to a caller's std::string so that large documents are
// built without intermediate copies.
//
// Thread safety: pure functions.
#ifndef PLATFORM_JSON_JSON_H_
#define PLATFORM_JSON_JSON_H_

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::json {

// Appends text as a quoted, escaped JSON string.
void AppendString(std::string* out, std::string_view text);

std::string Quote(std::string_view text);

namespace internal {
template <typename T>
struct IsStringKeyedMap : std::false_type {};
template <typename V>
struct IsStringKeyedMap<std::map<std::string, V>> : std::true_type {};

template <typename Member, typename WriteValue>
void AppendMember(std::string* out, bool first, const Member& member, WriteValue& write_value) {
  if (!first) out->push_back(',');
  AppendString(out, member.first);
  out->push_back(':');
  write_value(out, member.second);
}
}  // namespace internal

// Appends {"key":value,...} for the (key, value) pairs of members, in
// ascending byte order of the keys whatever the order of members (a
// std::map<std::string, V> is already in that order and is not re-sorted).
// write_value(out, value) appends one value's JSON (AppendString for texts).
template <typename Members, typename WriteValue>
void AppendObject(std::string* out, const Members& members, WriteValue write_value) {
  out->push_back('{');
  bool first = true;
  if constexpr (internal::IsStringKeyedMap<Members>::value) {
    for (const auto& member : members) {
      internal::AppendMember(out, first, member, write_value);
      first = false;
    }
  } else {
    using Member = typename Members::value_type;
    std::vector<const Member*> sorted;
    for (const Member& member : members) sorted.push_back(&member);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) {
      return std::string_view(a->first) < std::string_view(b->first);
    });
    for (const Member* member : sorted) {
      internal::AppendMember(out, first, *member, write_value);
      first = false;
    }
  }
  out->push_back('}');
}

// Appends [v,...] for the elements of values, in order.
template <typename Values, typename WriteValue>
void AppendArray(std::string* out, const Values& values, WriteValue write_value) {
  out->push_back('[');
  bool first = true;
  for (const auto& value : values) {
    if (!first) out->push_back(',');
    first = false;
    write_value(out, value);
  }
  out->push_back(']');
}

}  // namespace platform::json

#endif  // PLATFORM_JSON_JSON_H_
