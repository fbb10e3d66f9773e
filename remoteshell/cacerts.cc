// The PEM scan is done here rather than with OpenSSL's PEM reader so that
// the rules are exact: a block opens with "-----BEGIN TYPE-----" on a line of
// its own, may carry "Key: value" header lines up to a blank line, holds
// base64 text (spaces and tabs in it are ignored), and closes with
// "-----END TYPE-----" of the same type. A block that breaks these rules is
// skipped and the scan goes on after its BEGIN line. Only the DER check is
// left to OpenSSL.
#include "remoteshell/cacerts.h"

#include <openssl/x509.h>

#include "platform/base64/base64.h"

namespace remoteshell {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

struct Block {
  std::string type;
  bool has_headers = false;
  std::string bytes;
};

std::string_view trimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// Splits off the next line of *text (without its line end).
std::string_view nextLine(std::string_view* text) {
  size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  return trimLine(line);
}

// Parses the block whose BEGIN line has just been read; *text is left after
// its END line on success.
bool readBlock(std::string type, std::string_view* text, Block* block) {
  std::string_view rest = *text;
  std::string body;
  bool in_headers = true;
  std::string end = std::string(kEnd) + type + std::string(kDashes);
  while (!rest.empty()) {
    std::string_view line = nextLine(&rest);
    if (line == end) {
      platform::Result<std::string> bytes = platform::base64::Decode(body);
      if (!bytes.ok()) return false;
      block->type = std::move(type);
      block->bytes = std::move(*bytes);
      *text = rest;
      return true;
    }
    if (line.starts_with(kEnd) || line.starts_with(kBegin)) return false;
    if (in_headers && line.find(':') != std::string_view::npos) {
      block->has_headers = true;
      continue;
    }
    if (line.empty()) {
      in_headers = false;
      continue;
    }
    in_headers = false;
    for (char c : line) {
      if (c != ' ' && c != '\t') body += c;
    }
  }
  return false;
}

bool parsesAsCertificate(const std::string& der) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  bool whole = certificate != nullptr &&
               cursor == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  X509_free(certificate);
  return whole;
}

}  // namespace

platform::Result<CertPool> readCACerts(std::string_view certs) {
  CertPool pool;
  std::string_view text = certs;
  while (!text.empty()) {
    std::string_view line = nextLine(&text);
    if (!line.starts_with(kBegin) || !line.ends_with(kDashes) ||
        line.size() < kBegin.size() + kDashes.size()) {
      continue;
    }
    std::string type(line.substr(kBegin.size(), line.size() - kBegin.size() - kDashes.size()));
    Block block;
    if (!readBlock(std::move(type), &text, &block)) continue;
    if (block.type != "CERTIFICATE" || block.has_headers || !parsesAsCertificate(block.bytes)) {
      continue;
    }
    pool.pem += "-----BEGIN CERTIFICATE-----\n";
    std::string encoded = platform::base64::Encode(block.bytes);
    for (size_t i = 0; i < encoded.size(); i += 64) {
      pool.pem += encoded.substr(i, 64);
      pool.pem += '\n';
    }
    pool.pem += "-----END CERTIFICATE-----\n";
    ++pool.count;
  }
  if (pool.count == 0) return platform::Status::Error("Unable to read certificates");
  return pool;
}

}  // namespace remoteshell
