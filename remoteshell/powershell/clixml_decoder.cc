// The decoder keeps one buffer, held_, of the raw bytes from the end of the
// last record handled, and a scan position in it. Each step reads one token
// at the scan position: a run of white space or text, a whole tag, a whole
// entity or a header line. A token that has not fully arrived is left for the
// next Feed (a tag remembers how far it was looked through, so a long one is
// not looked through again). When a record's closing tag has been read, the
// record is written and the buffer's front is dropped up to the scan
// position, so the buffer holds one record at a time.
//
// Every verdict depends only on the bytes, never on how they were cut: a
// token is judged when it is complete, and the bound on held bytes is
// checked where a record ends and while one waits for more input, both of
// which say the same for any cutting (a record that would end past the bound
// can never end within it). A broken stream writes the held bytes and is
// passed through from then on.
#include "remoteshell/powershell/clixml_decoder.h"

#include <algorithm>
#include <new>

#include "remoteshell/powershell/clixml_text.h"

namespace remoteshell::powershell {
namespace {

constexpr std::string_view kHeader = "#< CLIXML";
// Input is taken in pieces of at most this size, so that one big Feed holds
// no more than a record and a piece.
constexpr size_t kFeedPiece = 64 * 1024;
// The longest entity looked for ("&#x10FFFF;" with some leading zeros).
constexpr size_t kMaxEntityBytes = 32;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

struct ClixmlDecoder::Tag {
  enum Form { kStart, kEnd, kEmpty } form = kStart;
  std::string name;
  bool has_s = false;
  std::string s;  // the value of the S attribute
};

namespace {

// Parses a complete tag ("<...>", no "<" inside). False for anything that
// is not a start, end or empty-element tag of well-formed XML.
template <typename Tag>
bool parseTag(std::string_view tag, Tag* out) {
  size_t pos = 1;
  const auto name = [&](std::string* into) {
    if (pos >= tag.size() || !isNameStart(tag[pos])) return false;
    const size_t start = pos;
    while (pos < tag.size() && isNameChar(tag[pos])) ++pos;
    into->assign(tag.substr(start, pos - start));
    return true;
  };
  const auto spaces = [&] {
    const size_t start = pos;
    while (pos < tag.size() && isSpace(tag[pos])) ++pos;
    return pos > start;
  };
  if (tag[pos] == '/') {
    ++pos;
    out->form = Tag::kEnd;
    if (!name(&out->name)) return false;
    spaces();
    return pos == tag.size() - 1;
  }
  if (!name(&out->name)) return false;
  for (;;) {
    const bool spaced = spaces();
    if (tag[pos] == '>') {
      out->form = Tag::kStart;
      return pos == tag.size() - 1;
    }
    if (tag[pos] == '/') {
      out->form = Tag::kEmpty;
      return pos == tag.size() - 2 && tag[pos + 1] == '>';
    }
    std::string attribute;
    if (!spaced || !name(&attribute)) return false;
    spaces();
    if (tag[pos] != '=') return false;
    ++pos;
    spaces();
    const char quote = tag[pos];
    if (quote != '"' && quote != '\'') return false;
    const size_t end = tag.find(quote, pos + 1);
    if (end == std::string_view::npos) return false;
    std::string value;
    for (size_t i = pos + 1; i < end;) {
      if (tag[i] != '&') {
        value.push_back(tag[i++]);
        continue;
      }
      const size_t semicolon = tag.find(';', i);
      if (semicolon == std::string_view::npos || semicolon > end ||
          !internal::AppendEntity(tag.substr(i + 1, semicolon - i - 1), &value)) {
        return false;
      }
      i = semicolon + 1;
    }
    pos = end + 1;
    if (attribute == "S") {
      out->has_s = true;
      out->s = std::move(value);
    }
  }
}

}  // namespace

void ClixmlDecoder::Feed(std::string_view bytes, std::string* out) {
  while (!bytes.empty()) {
    if (mode_ == Mode::kPassThrough) {
      out->append(bytes);
      return;
    }
    const size_t n = std::min(bytes.size(), kFeedPiece);
    held_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (mode_ == Mode::kSniff) {
      const size_t known = std::min(held_.size(), kHeader.size());
      if (held_.compare(0, known, kHeader, 0, known) != 0) {
        breakStream(out);
        continue;
      }
      if (known < kHeader.size()) continue;
      mode_ = Mode::kDecode;
    }
    decode(out);
  }
}

void ClixmlDecoder::Finish(std::string* out) {
  const bool clean = mode_ == Mode::kDecode && place_ == Place::kOutside && document_seen_ &&
                     scan_ == held_.size();
  if (mode_ != Mode::kPassThrough && !clean) out->append(held_, start_);
  reset();
}

void ClixmlDecoder::reset() {
  mode_ = Mode::kSniff;
  place_ = Place::kOutside;
  held_.clear();
  start_ = 0;
  scan_ = 0;
  tag_scanned_ = 0;
  tag_quote_ = 0;
  document_seen_ = false;
  open_.clear();
  text_.clear();
}

void ClixmlDecoder::breakStream(std::string* out) {
  out->append(held_, start_);
  held_.clear();
  held_.shrink_to_fit();
  start_ = 0;
  text_.clear();
  text_.shrink_to_fit();
  open_.clear();
  scan_ = 0;
  mode_ = Mode::kPassThrough;
}

void ClixmlDecoder::decode(std::string* out) {
  Step result = Step::kDone;
  while (result == Step::kDone && scan_ < held_.size()) {
    result = step(out);
    if (scan_ - start_ > kMaxHeldBytes) result = Step::kBroken;
  }
  // Whatever ends the record waiting for more ends it past the bound.
  if (result == Step::kNeedMore && held_.size() - start_ > kMaxHeldBytes) result = Step::kBroken;
  if (result == Step::kBroken) return breakStream(out);
  held_.erase(0, start_);
  scan_ -= start_;
  start_ = 0;
}

ClixmlDecoder::Step ClixmlDecoder::step(std::string* out) {
  switch (place_) {
    case Place::kOutside:
      return outsideStep();
    case Place::kTopLevel:
      return topLevelStep(out);
    case Place::kInRecord:
      return recordStep(out);
  }
  return Step::kBroken;
}

// Between documents: white space, a header line, or the start of a document.
ClixmlDecoder::Step ClixmlDecoder::outsideStep() {
  const char c = held_[scan_];
  if (isSpace(c)) {
    while (scan_ < held_.size() && isSpace(held_[scan_])) ++scan_;
    return Step::kDone;
  }
  if (c == '#') {
    const size_t known = std::min(held_.size() - scan_, kHeader.size());
    if (held_.compare(scan_, known, kHeader, 0, known) != 0) return Step::kBroken;
    if (known < kHeader.size()) return Step::kNeedMore;
    scan_ += kHeader.size();
    document_seen_ = false;
    return Step::kDone;
  }
  if (c != '<') return Step::kBroken;
  Tag tag;
  const Step scanned = scanTag(&tag);
  if (scanned != Step::kDone) return scanned;
  if (tag.name != "Objs" || tag.form == Tag::kEnd) return Step::kBroken;
  if (tag.form == Tag::kEmpty) {
    document_seen_ = true;
  } else {
    document_seen_ = false;
    place_ = Place::kTopLevel;
  }
  return Step::kDone;
}

// Inside <Objs>: white space, a record's start, or the document's end.
ClixmlDecoder::Step ClixmlDecoder::topLevelStep(std::string* out) {
  const char c = held_[scan_];
  if (isSpace(c)) {
    while (scan_ < held_.size() && isSpace(held_[scan_])) ++scan_;
    return Step::kDone;
  }
  if (c != '<') return Step::kBroken;
  Tag tag;
  const Step scanned = scanTag(&tag);
  if (scanned != Step::kDone) return scanned;
  if (tag.form == Tag::kEnd) {
    if (tag.name != "Objs") return Step::kBroken;
    place_ = Place::kOutside;
    document_seen_ = true;
    return Step::kDone;
  }
  if (tag.name != "S" && tag.name != "Obj") return Step::kBroken;
  return openRecord(tag, out);
}

ClixmlDecoder::Step ClixmlDecoder::openRecord(const Tag& tag, std::string* out) {
  kind_ = Kind::kOther;
  if (tag.has_s) {
    static constexpr struct {
      std::string_view name;
      Kind kind;
    } kKinds[] = {{"error", Kind::kError},     {"warning", Kind::kWarning},
                  {"verbose", Kind::kVerbose}, {"debug", Kind::kDebug},
                  {"information", Kind::kInformation}, {"progress", Kind::kProgress}};
    for (const auto& known : kKinds) {
      if (equalsIgnoringCase(tag.s, known.name)) kind_ = known.kind;
    }
  }
  record_is_obj_ = tag.name == "Obj";
  text_taken_ = false;
  text_.clear();
  if (tag.form == Tag::kEmpty) return closeRecord(out);
  open_.assign(1, tag.name);
  text_depth_ = record_is_obj_ ? 0 : 1;
  place_ = Place::kInRecord;
  return Step::kDone;
}

// Inside a record: text, references and the elements it holds.
ClixmlDecoder::Step ClixmlDecoder::recordStep(std::string* out) {
  const char c = held_[scan_];
  const bool in_text = open_.size() == text_depth_;
  if (c == '&') return scanEntity(in_text ? &text_ : nullptr);
  if (c != '<') {
    size_t end = held_.find_first_of("<&", scan_);
    if (end == std::string::npos) end = held_.size();
    if (in_text) text_.append(held_, scan_, end - scan_);
    scan_ = end;
    return Step::kDone;
  }
  Tag tag;
  const Step scanned = scanTag(&tag);
  if (scanned != Step::kDone) return scanned;
  if (tag.form == Tag::kEnd) {
    if (tag.name != open_.back()) return Step::kBroken;
    if (open_.size() == text_depth_ && record_is_obj_) text_depth_ = 0;  // </ToString>
    open_.pop_back();
    if (open_.empty()) return closeRecord(out);
    return Step::kDone;
  }
  // The first <ToString> directly inside an <Obj> holds the record's text.
  const bool takes_text =
      record_is_obj_ && !text_taken_ && open_.size() == 1 && tag.name == "ToString";
  if (takes_text) text_taken_ = true;
  if (tag.form == Tag::kEmpty) return Step::kDone;
  if (open_.size() + 1 >= kMaxDepth) return Step::kBroken;  // <Objs> is open too
  open_.push_back(std::move(tag.name));
  if (takes_text) text_depth_ = 2;
  return Step::kDone;
}

ClixmlDecoder::Step ClixmlDecoder::closeRecord(std::string* out) {
  if (scan_ - start_ > kMaxHeldBytes) return Step::kBroken;
  place_ = Place::kTopLevel;
  text_depth_ = 0;
  const bool has_text = !record_is_obj_ || text_taken_;
  if (kind_ != Kind::kProgress && has_text) {
    std::string_view prefix;
    switch (kind_) {
      case Kind::kWarning: prefix = "WARNING: "; break;
      case Kind::kVerbose: prefix = "VERBOSE: "; break;
      case Kind::kDebug: prefix = "DEBUG: "; break;
      case Kind::kInformation: prefix = "INFORMATION: "; break;
      default: break;
    }
    const size_t start = out->size();
    out->append(prefix);
    internal::AppendUnescaped(text_, out);
    if (!prefix.empty() && (out->size() == start + prefix.size() || out->back() != '\n')) {
      out->append("\r\n");
    }
  }
  text_.clear();
  start_ = scan_;
  return Step::kDone;
}

// Reads the tag at scan_ once its ">" has arrived.
ClixmlDecoder::Step ClixmlDecoder::scanTag(Tag* tag) {
  size_t i = scan_ + std::max<size_t>(tag_scanned_, 1);
  for (; i < held_.size(); ++i) {
    const char c = held_[i];
    if (c == '<') return Step::kBroken;
    if (tag_quote_ != 0) {
      if (c == tag_quote_) tag_quote_ = 0;
    } else if (c == '"' || c == '\'') {
      tag_quote_ = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i == held_.size()) {
    tag_scanned_ = i - scan_;
    return Step::kNeedMore;
  }
  const std::string_view text = std::string_view(held_).substr(scan_, i + 1 - scan_);
  tag_scanned_ = 0;
  tag_quote_ = 0;
  if (!parseTag(text, tag)) return Step::kBroken;
  scan_ = i + 1;
  return Step::kDone;
}

// Reads the reference at scan_ once its ";" has arrived, appending its
// character to *text when text is given.
ClixmlDecoder::Step ClixmlDecoder::scanEntity(std::string* text) {
  const size_t limit = std::min(held_.size(), scan_ + kMaxEntityBytes);
  size_t i = scan_ + 1;
  while (i < limit && held_[i] != ';') {
    const char c = held_[i];
    if (!isNameChar(c) && c != '#') return Step::kBroken;
    ++i;
  }
  if (i == limit) return limit == held_.size() && i - scan_ < kMaxEntityBytes ? Step::kNeedMore
                                                                              : Step::kBroken;
  std::string decoded;
  if (!internal::AppendEntity(std::string_view(held_).substr(scan_ + 1, i - scan_ - 1), &decoded)) {
    return Step::kBroken;
  }
  if (text != nullptr) text->append(decoded);
  scan_ = i + 1;
  return Step::kDone;
}

platform::IoResult ClixmlWriter::Write(std::string_view bytes) {
  if (!failed_.ok()) return {0, false, failed_};
  try {
    decoded_.clear();
    decoder_.Feed(bytes, &decoded_);
    platform::IoResult written = writeOut();
    if (!written.status.ok() || written.eof) return written;
    return {bytes.size(), false, {}};
  } catch (const std::bad_alloc&) {
    failed_ = platform::Status::OutOfMemory();
    return {0, false, failed_};
  }
}

platform::Status ClixmlWriter::Finish() {
  if (!failed_.ok()) return failed_;
  try {
    decoded_.clear();
    decoder_.Finish(&decoded_);
    return writeOut().status;
  } catch (const std::bad_alloc&) {
    failed_ = platform::Status::OutOfMemory();
    return failed_;
  }
}

platform::IoResult ClixmlWriter::writeOut() {
  if (decoded_.empty()) return {};
  platform::IoResult written = inner_.Write(decoded_);
  if (written.status.ok() && written.count == decoded_.size()) return {};
  return {0, written.eof, written.status};
}

}  // namespace remoteshell::powershell
