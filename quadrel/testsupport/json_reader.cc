// A recursive-descent JSON reader, strict enough for checking quadrel's
// output: it rejects trailing text and malformed escapes.
#include <cstdlib>

#include "platform/json/utf8.h"
#include "quadrel/testsupport/value.h"

namespace quadrel::testsupport {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  platform::Result<Value> Document() {
    Value value;
    if (!ParseValue(&value, 0)) return Failure();
    if (pos_ != text_.size()) return platform::Status::Errorf("trailing text at %zu", pos_);
    return value;
  }

 private:
  platform::Status Failure() const { return platform::Status::Errorf("bad JSON at byte %zu", pos_); }

  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }

  bool ParseValue(Value* value, int depth) {
    if (depth > 100 || pos_ >= text_.size()) return false;
    if (Take('{')) {
      value->kind = Value::Kind::kObject;
      if (Take('}')) return true;
      do {
        std::string key;
        Value member;
        if (!ParseString(&key) || !Take(':') || !ParseValue(&member, depth + 1)) return false;
        value->members.push_back({std::move(key), std::move(member)});
      } while (Take(','));
      return Take('}');
    }
    if (Take('[')) {
      value->kind = Value::Kind::kArray;
      if (Take(']')) return true;
      do {
        value->items.emplace_back();
        if (!ParseValue(&value->items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (Peek('"')) return ParseString(&value->text);
    size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("{}[],:\"").find(text_[pos_]) == std::string_view::npos) {
      ++pos_;
    }
    value->text = std::string(text_.substr(start, pos_ - start));
    return pos_ > start;
  }

  bool ParseHex4(unsigned* out) {
    if (text_.size() - pos_ < 4) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }

  bool ParseString(std::string* out) {
    if (!Take('"')) return false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          unsigned code;
          if (!ParseHex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            unsigned low;
            if (!ParseHex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = platform::utf8::kReplacement;
          }
          platform::utf8::AppendRune(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

platform::Result<Value> ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace quadrel::testsupport
