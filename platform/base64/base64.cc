#include "platform/base64/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/base64/decode_internal.h"

namespace platform::base64 {
namespace {

using internal::kAlphabet;

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kPad = 0xFE;
constexpr uint8_t kSkip = 0xFD;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  table['='] = kPad;
  table['\r'] = kSkip;
  table['\n'] = kSkip;
  return table;
}

constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

Status BadByte(size_t offset) {
  return Status::Errorf("illegal base64 data at input byte %zu", offset);
}

}  // namespace

std::string Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

namespace {

// The fast path of decoding: appends the whole leading quanta of four
// alphabet characters and returns how many characters they took. It stops
// at the first quantum holding a line end, "=" or a bad byte, or with fewer
// than four characters left.
//
// Blocks are decoded straight into the output, grown by blocks that double
// in size, so that a long text that holds few quanta before its first other
// byte (a TakeQuanta over the rest of a document) costs what those quanta
// cost, not what the text would. Growing fills with zeros that are then
// overwritten; decoding into a buffer and appending from it instead costs
// as much.
size_t DecodeQuanta(const uint8_t* data, size_t n, std::string* out) {
  constexpr size_t kFirstBlock = 256, kLargestBlock = size_t{1} << 16;
  internal::BlockDecoder decode = internal::CurrentBlockDecoder();
  size_t i = 0;
  for (size_t block = kFirstBlock; n - i >= 4; block = std::min(2 * block, kLargestBlock)) {
    size_t take = std::min((n - i) / 4 * 4, block);
    size_t start = out->size();
    out->resize(start + take / 4 * 3 + internal::kBlockSlack);
    size_t used = decode(data + i, take, reinterpret_cast<uint8_t*>(out->data() + start));
    out->resize(start + used / 4 * 3);
    i += used;
    if (used < take) break;
  }
  return i;
}

}  // namespace

// Reads the text in quanta of four significant characters. A quantum may end
// in "=" or "==" only at the very end of the text (line ends aside).
Status DecodeAppend(std::string_view text, std::string* out) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  size_t i = DecodeQuanta(data, n, out);
  if (i == n) return OkStatus();

  while (true) {
    uint32_t quantum = 0;
    int have = 0;
    size_t quantum_start = n;
    while (have < 4) {
      while (i < n && kDecode[data[i]] == kSkip) ++i;
      if (i == n) break;
      if (have == 0) quantum_start = i;
      uint8_t v = kDecode[data[i]];
      if (v == kInvalid) return BadByte(i);
      if (v == kPad) break;
      quantum = (quantum << 6) | v;
      ++have;
      ++i;
    }
    if (have == 4) {
      out->push_back(static_cast<char>(quantum >> 16));
      out->push_back(static_cast<char>(quantum >> 8));
      out->push_back(static_cast<char>(quantum));
      continue;
    }
    if (i == n) {
      if (have == 0) return OkStatus();
      return BadByte(quantum_start);  // unpadded tail
    }
    // data[i] is "=": needs two or three significant characters before it.
    if (have < 2) return BadByte(i);
    size_t pads_needed = 4 - have;
    for (size_t p = 0; p < pads_needed; ++p) {
      while (i < n && kDecode[data[i]] == kSkip) ++i;
      if (i == n) return BadByte(n);
      if (data[i] != '=') return BadByte(i);
      ++i;
    }
    while (i < n && kDecode[data[i]] == kSkip) ++i;
    if (i != n) return BadByte(i);
    if (have == 2) {
      out->push_back(static_cast<char>(quantum >> 4));
    } else {
      out->push_back(static_cast<char>(quantum >> 10));
      out->push_back(static_cast<char>(quantum >> 2));
    }
    return OkStatus();
  }
}

void StreamDecoder::Append(std::string_view piece) {
  if (careful_) {
    pending_.append(piece);
    return;
  }
  if (!pending_.empty()) {
    // Complete the quantum begun in an earlier piece.
    size_t take = std::min(piece.size(), 4 - pending_.size());
    pending_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (pending_.size() < 4) return;
    if (DecodeQuanta(reinterpret_cast<const uint8_t*>(pending_.data()), 4, out_) < 4) {
      careful_ = true;
      pending_.append(piece);
      return;
    }
    pending_.clear();
  }
  size_t used = DecodeQuanta(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), out_);
  piece.remove_prefix(used);
  careful_ = piece.size() >= 4;
  pending_.assign(piece);
}

size_t StreamDecoder::TakeQuanta(std::string_view ahead) {
  if (!pending_.empty()) return 0;
  return DecodeQuanta(reinterpret_cast<const uint8_t*>(ahead.data()), ahead.size(), out_);
}

Status StreamDecoder::Finish() {
  Status status = DecodeAppend(pending_, out_);
  pending_.clear();
  careful_ = false;
  return status;
}

Result<std::string> Decode(std::string_view text) {
  std::string out;
  Status status = DecodeAppend(text, &out);
  if (!status.ok()) return status;
  return out;
}

}  // namespace platform::base64
