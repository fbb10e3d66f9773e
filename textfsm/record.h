// Records: what a parse produces.
//
// A value held by a template Value during a parse, and shown in a record, is
// one of four kinds: a text, a list of texts, a map from text to text (a Value
// with named groups of its own), or a list of such maps. A record maps every
// Value name of the template to its value. std::map keeps keys in ascending
// byte order, which is the order in which records are printed.
//
// Thread safety: plain values.
#ifndef TEXTFSM_RECORD_H_
#define TEXTFSM_RECORD_H_

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace textfsm {

using TextMap = std::map<std::string, std::string>;
using ValueData =
    std::variant<std::string, std::vector<std::string>, TextMap, std::vector<TextMap>>;
using Record = std::map<std::string, ValueData>;

// A null entry of a list of texts or of a map (a group that took no part,
// under Options::compat) is held as the one-byte text "\n", which no capture
// can be: input lines never hold a line feed.
inline constexpr std::string_view kNullEntry = "\n";
inline bool IsNullEntry(std::string_view text) { return text == kNullEntry; }

// The four kinds, in the order of ValueData's alternatives.
enum class ValueKind { kText = 0, kTextList = 1, kMap = 2, kMapList = 3 };

// The empty value of a kind: "", [], {} or [].
inline ValueData EmptyValue(ValueKind kind) {
  switch (kind) {
    case ValueKind::kTextList: return std::vector<std::string>{};
    case ValueKind::kMap: return TextMap{};
    case ValueKind::kMapList: return std::vector<TextMap>{};
    case ValueKind::kText: break;
  }
  return std::string();
}

}  // namespace textfsm

#endif  // TEXTFSM_RECORD_H_
