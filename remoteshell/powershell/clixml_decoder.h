// Decoding of the serialized records powershell.exe writes to its standard
// error when that is not a console.
//
// Such a stream starts with the line "#< CLIXML" and goes on with one or
// more XML documents <Objs ...> ... </Objs> (each may follow a header line
// of its own; white space may sit between them). Each element at the top of
// a document is one record:
//   <S S="Error">TEXT</S>                    written as TEXT
//   <S S="warning">TEXT</S>                  "WARNING: " TEXT, then CR LF
//   <S S="verbose">, <S S="debug">           "VERBOSE: ", "DEBUG: " the same way
//   <Obj S="information"> ... </Obj>         "INFORMATION: " and the text of the
//   (or <S S="information">TEXT</S>)         <ToString> that is a direct child
//   <Obj S="progress"> ... </Obj>            nothing
//   an <Obj> without a direct <ToString>     nothing
//   any other S value, <S> or <Obj>          TEXT (or the <ToString>) as it is
// The S value is matched without regard to case; the CR LF after a prefixed
// record is left out when TEXT already ends with a line feed. TEXT is XML
// character data (the five named entities and numeric references) carrying
// PowerShell's escapes of UTF-16 code units, "_xHHHH_": "_x000D__x000A_" is
// CR LF, "_x005F_" a "_", and two escapes of a surrogate pair are one
// character (a lone surrogate becomes U+FFFD). Text is written in UTF-8;
// other bytes of TEXT are copied as they are.
//
// The decoder is a stream parser: it holds the raw bytes from the end of the
// last record it handled and writes a record as soon as its closing tag has
// arrived, so the output is the same however the input is cut. A progress
// record counts as handled (written as nothing) once it is complete.
//
// A stream whose first bytes are not "#< CLIXML" is passed on unchanged (one
// that ends before 9 bytes are known is passed on as it is). A CLIXML stream
// that turns out to be broken (bad or unexpected XML, a DOCTYPE, comment or
// processing instruction, an unknown entity, an element at a document's top
// other than S or Obj, text there that is not white space, text between
// documents that is neither white space nor a header, nesting deeper than
// kMaxDepth, more than kMaxHeldBytes held before a record ends, or an end
// inside a document or after a header) is passed on from there: the raw
// bytes from the end of the last record handled (from the first byte when
// none was), then everything else unchanged. Nothing is lost and nothing
// is written twice.
//
// A hand-written tokenizer over this restricted XML rather than a general
// push parser: passing a broken stream on needs the raw offset at which each
// record starts, which a push parser's events do not carry, and the format
// needs none of what a general parser brings (DTDs, namespaces, encodings).
//
// Thread safety: one thread at a time per object.
#ifndef REMOTESHELL_POWERSHELL_CLIXML_DECODER_H_
#define REMOTESHELL_POWERSHELL_CLIXML_DECODER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io/io.h"
#include "platform/status/status.h"

namespace remoteshell::powershell {

// Raw bytes held at most for one unfinished record (with the white space,
// headers and document ends before it).
inline constexpr size_t kMaxHeldBytes = size_t{1} << 20;
// Elements open at once at most, <Objs> included.
inline constexpr size_t kMaxDepth = 64;

class ClixmlDecoder {
 public:
  ClixmlDecoder() = default;
  ClixmlDecoder(const ClixmlDecoder&) = delete;
  ClixmlDecoder& operator=(const ClixmlDecoder&) = delete;

  // Both allocate, and throw std::bad_alloc when memory runs out; the
  // decoder is then of no further use (ClixmlWriter makes that an error).
  //
  // Takes the next bytes of the stream; appends to *out what can be written now.
  void Feed(std::string_view bytes, std::string* out);
  // The stream has ended: appends what is still held (raw bytes of an
  // unfinished or broken document). The decoder can then take a new stream.
  void Finish(std::string* out);

 private:
  enum class Mode { kSniff, kDecode, kPassThrough };
  // Where the next token stands.
  enum class Place { kOutside, kTopLevel, kInRecord };
  enum class Kind { kError, kWarning, kVerbose, kDebug, kInformation, kProgress, kOther };
  enum class Step { kDone, kNeedMore, kBroken };
  struct Tag;

  void decode(std::string* out);
  Step step(std::string* out);
  Step outsideStep();
  Step topLevelStep(std::string* out);
  Step recordStep(std::string* out);
  Step scanTag(Tag* tag);
  Step scanEntity(std::string* text);
  Step openRecord(const Tag& tag, std::string* out);
  Step closeRecord(std::string* out);
  void breakStream(std::string* out);
  void reset();

  Mode mode_ = Mode::kSniff;
  Place place_ = Place::kOutside;
  // The raw bytes from the end of the last record handled; held_[scan_] is
  // the first byte of the next token.
  std::string held_;
  size_t start_ = 0;  // bytes of held_ before it are handled; dropped after each Feed
  size_t scan_ = 0;
  // How far an unfinished tag at scan_ has been looked through, and the
  // quote open there.
  size_t tag_scanned_ = 0;
  char tag_quote_ = 0;
  bool document_seen_ = false;      // a document ended and nothing began since
  std::vector<std::string> open_;   // names of the record's open elements
  Kind kind_ = Kind::kOther;
  bool record_is_obj_ = false;
  bool text_taken_ = false;         // an Obj's <ToString> has been read
  size_t text_depth_ = 0;  // open_.size() where text is the record's; 0 for none
  std::string text_;
};

// A Writer that decodes what it is given and writes the result to inner.
class ClixmlWriter : public platform::Writer {
 public:
  explicit ClixmlWriter(platform::Writer& inner) : inner_(inner) {}
  ClixmlWriter(const ClixmlWriter&) = delete;
  ClixmlWriter& operator=(const ClixmlWriter&) = delete;

  // count = bytes.size() taken; or 0 with the inner writer's failure, or
  // with eof when the inner writer's stream has ended. Running out of
  // memory is a failure (kOutOfMemory) of this and every later call.
  platform::IoResult Write(std::string_view bytes) override;
  // Writes what Finish of the decoder gives; the inner writer's failure as the error.
  platform::Status Finish();

 private:
  platform::IoResult writeOut();

  platform::Writer& inner_;
  ClixmlDecoder decoder_;
  std::string decoded_;
  platform::Status failed_;  // out of memory: the decoder's state is lost
};

}  // namespace remoteshell::powershell

#endif  // REMOTESHELL_POWERSHELL_CLIXML_DECODER_H_
