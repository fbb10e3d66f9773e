#include "remoteshell/session/encrypted_body.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/unicode/unicode.h"

namespace remoteshell::session {
namespace {

using platform::Result;
using platform::Status;
using platform::unicode::EqualFoldAscii;

constexpr std::string_view kBoundary = "Encrypted Boundary";
constexpr std::string_view kOctetStream = "application/octet-stream";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// "--Encrypted Boundary" (a space after the dashes allowed), and whether it
// is the closing one ("--" after it).
std::optional<bool> boundaryOf(std::string_view line) {
  line = trim(line);
  if (line.substr(0, 2) != "--") return std::nullopt;
  line = trim(line.substr(2));
  if (line.substr(0, kBoundary.size()) != kBoundary) return std::nullopt;
  line = trim(line.substr(kBoundary.size()));
  if (line.empty()) return false;
  if (line == "--") return true;
  return std::nullopt;
}

// Reads the line at `*at` (without its end) and moves past it; nullopt when
// no line end follows.
std::optional<std::string_view> nextLine(std::string_view body, size_t* at) {
  const size_t end = body.find('\n', *at);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = body.substr(*at, end - *at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  *at = end + 1;
  return line;
}

struct HeaderLine {
  std::string_view name;
  std::string_view value;
};

std::optional<HeaderLine> headerOf(std::string_view line) {
  line = trim(line);
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return HeaderLine{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
}

// The media type of a header value: up to the first ';', trimmed.
std::string_view mediaType(std::string_view value) {
  return trim(value.substr(0, value.find(';')));
}

uint32_t get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// "type=application/soap+xml;charset=UTF-8;Length=N": the type with its
// charset, and N when it is a decimal number no larger than `limit`.
Status readOriginalContent(std::string_view value, size_t limit, SealedParts* parts,
                           bool* have_length) {
  std::string_view type, charset;
  while (!value.empty()) {
    const size_t semicolon = value.find(';');
    std::string_view item = trim(value.substr(0, semicolon));
    value = semicolon == std::string_view::npos ? "" : value.substr(semicolon + 1);
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trim(item.substr(0, equals));
    std::string_view text = trim(item.substr(equals + 1));
    if (EqualFoldAscii(key, "type")) {
      type = text;
    } else if (EqualFoldAscii(key, "charset")) {
      charset = text;
    } else if (EqualFoldAscii(key, "Length")) {
      if (text.empty() || text.size() > 19 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Status::Error("a bad OriginalContent length");
      }
      unsigned long long length = 0;
      for (char c : text) length = length * 10 + static_cast<unsigned>(c - '0');
      if (length > limit) return Status::Error("a bad OriginalContent length");
      parts->message_size = static_cast<size_t>(length);
      *have_length = true;
    }
  }
  parts->original_type = std::string(type);
  if (!charset.empty()) parts->original_type += ";charset=" + std::string(charset);
  return platform::OkStatus();
}

}  // namespace

std::string EncryptedContentType(std::string_view protocol) {
  std::string type = "multipart/encrypted;protocol=\"";
  type.append(protocol);
  type.append("\";boundary=\"Encrypted Boundary\"");
  return type;
}

bool IsEncryptedContentType(std::string_view content_type, std::string_view protocol) {
  if (!EqualFoldAscii(mediaType(content_type), "multipart/encrypted")) return false;
  // The parameters after the media type, one by one.
  std::string_view rest =
      content_type.substr(std::min(content_type.find(';'), content_type.size()));
  while (!rest.empty()) {
    rest.remove_prefix(1);
    std::string_view item = trim(rest.substr(0, rest.find(';')));
    rest = rest.substr(std::min(rest.find(';'), rest.size()));
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos ||
        !EqualFoldAscii(trim(item.substr(0, equals)), "protocol")) {
      continue;
    }
    std::string_view value = trim(item.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return EqualFoldAscii(value, protocol);
  }
  return false;
}

EncryptedBody FrameEncrypted(std::string_view message, size_t signature_size,
                             std::string_view protocol) {
  EncryptedBody body;
  std::string& out = body.bytes;
  const std::string length = std::to_string(message.size());
  out.reserve(message.size() + signature_size + 220);
  out.append("--Encrypted Boundary\r\n");
  out.append("\tContent-Type: ");
  out.append(protocol);
  out.append("\r\n");
  out.append("\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=");
  out.append(length);
  out.append("\r\n--Encrypted Boundary\r\n");
  out.append("\tContent-Type: application/octet-stream\r\n");
  put32(&out, static_cast<uint32_t>(signature_size));
  body.signature_offset = out.size();
  out.append(signature_size, '\0');
  body.message_offset = out.size();
  body.message_size = message.size();
  out.append(message);
  out.append("--Encrypted Boundary--\r\n");
  return body;
}

Result<SealedParts> ParseEncrypted(std::string_view body, size_t signature_size) {
  SealedParts parts;
  size_t at = 0;

  // The first part: its boundary, then header lines up to the next one.
  std::optional<std::string_view> line;
  do {
    line = nextLine(body, &at);
  } while (line && trim(*line).empty());
  if (!line || boundaryOf(*line) != false) return Status::Error("no opening boundary");
  bool have_length = false;
  while (true) {
    line = nextLine(body, &at);
    if (!line) return Status::Error("no application/octet-stream part");
    if (std::optional<bool> boundary = boundaryOf(*line)) {
      if (*boundary) return Status::Error("no application/octet-stream part");
      break;
    }
    std::optional<HeaderLine> header = headerOf(*line);
    if (header && EqualFoldAscii(header->name, "OriginalContent")) {
      RETURN_IF_ERROR(readOriginalContent(header->value, body.size(), &parts, &have_length));
    }
  }
  if (!have_length) return Status::Error("no OriginalContent length");

  // The second part: the data follows its Content-Type line.
  while (true) {
    line = nextLine(body, &at);
    if (!line || boundaryOf(*line)) return Status::Error("no application/octet-stream part");
    std::optional<HeaderLine> header = headerOf(*line);
    if (header && EqualFoldAscii(header->name, "Content-Type") &&
        EqualFoldAscii(mediaType(header->value), kOctetStream)) {
      break;
    }
  }
  auto length_at = [&](size_t offset) {
    return body.size() - offset >= 4 ? std::optional<uint32_t>(get32(body, offset)) : std::nullopt;
  };
  // Whether a signature of `length` bytes and the sealed message fit
  // behind the length field at `offset`.
  auto fits = [&](size_t offset, std::optional<uint32_t> length) {
    if (!length) return false;
    if (signature_size != kAnySignatureSize) return *length == signature_size;
    const size_t left = body.size() - offset - 4;
    return *length <= left && parts.message_size <= left - *length;
  };
  std::optional<uint32_t> length = length_at(at);
  if (!fits(at, length)) {
    // A blank line between the header and the data, as MIME would have it.
    for (std::string_view blank : {"\r\n", "\n"}) {
      const size_t after = at + blank.size();
      if (body.substr(at, blank.size()) == blank && fits(after, length_at(after))) {
        at += blank.size();
        length = length_at(at);
        break;
      }
    }
  }
  if (!length) return Status::Error("the signature length is cut off");
  if (signature_size != kAnySignatureSize && *length != signature_size) {
    return Status::Error("a signature of " + std::to_string(*length) + " bytes");
  }
  const size_t signature_length = *length;
  at += 4;
  if (body.size() - at < signature_length) return Status::Error("the sealed message is cut off");
  parts.signature = body.substr(at, signature_length);
  at += signature_length;
  if (body.size() - at < parts.message_size) return Status::Error("the sealed message is cut off");
  parts.message_offset = at;
  at += parts.message_size;

  // The closing boundary, perhaps after a line end.
  std::string_view rest = body.substr(at);
  while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
  const size_t end = rest.find('\n');
  if (boundaryOf(rest.substr(0, end)) != true)
    return Status::Error("the closing boundary is missing");
  return parts;
}

}  // namespace remoteshell::session
