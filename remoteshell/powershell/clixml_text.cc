#include "remoteshell/powershell/clixml_text.h"

#include <optional>

#include "platform/utf8/utf8.h"

namespace remoteshell::powershell::internal {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The code unit of the escape at text[pos], if one starts there.
std::optional<char32_t> escapeAt(std::string_view text, size_t pos) {
  if (text.size() - pos < 7 || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
    return std::nullopt;
  }
  char32_t unit = 0;
  for (size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

bool AppendEntity(std::string_view name, std::string* out) {
  if (name == "lt") return out->push_back('<'), true;
  if (name == "gt") return out->push_back('>'), true;
  if (name == "amp") return out->push_back('&'), true;
  if (name == "quot") return out->push_back('"'), true;
  if (name == "apos") return out->push_back('\''), true;
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return false;
  char32_t c = 0;
  for (char d : digits) {
    const int value = hexValue(d);
    if (value < 0 || (!hex && value > 9)) return false;
    c = c * (hex ? 16 : 10) + value;
    if (c > 0x10FFFF) return false;
  }
  if (!isXmlChar(c)) return false;
  platform::utf8::AppendRune(out, c);
  return true;
}

void AppendUnescaped(std::string_view text, std::string* out) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t escape = text.find("_x", pos);
    if (escape == std::string_view::npos) break;
    out->append(text.substr(pos, escape - pos));
    const std::optional<char32_t> unit = escapeAt(text, escape);
    if (!unit) {
      out->push_back('_');
      pos = escape + 1;
      continue;
    }
    pos = escape + 7;
    char32_t c = *unit;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::optional<char32_t> low = escapeAt(text, pos);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
        pos += 7;
      } else {
        c = platform::utf8::kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = platform::utf8::kReplacement;
    }
    platform::utf8::AppendRune(out, c);
  }
  out->append(text.substr(pos));
}

}  // namespace remoteshell::powershell::internal
