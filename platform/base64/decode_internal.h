// The fast path of base64 decoding, for base64.cc and its tests: decoders of
// blocks of whole quanta of alphabet characters, a portable one and vector
// ones for the machines that have the instructions.
#ifndef PLATFORM_BASE64_DECODE_INTERNAL_H_
#define PLATFORM_BASE64_DECODE_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::base64::internal {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Room that a block decoder needs in dst beyond the bytes it decodes: it
// stores whole words and vectors whose last bytes the next store overwrites.
constexpr size_t kBlockSlack = 16;

// Decodes the whole leading quanta of four alphabet characters of
// data[0, n), n a multiple of 4, into dst, which has room for
// n / 4 * 3 + kBlockSlack bytes, and returns how many characters they took.
// It stops at the first quantum holding any other byte and reads nothing
// beyond data[n - 1].
using BlockDecoder = size_t (*)(const uint8_t* data, size_t n, uint8_t* dst);

size_t DecodeBlockScalar(const uint8_t* data, size_t n, uint8_t* dst);
#if defined(__x86_64__)
// For processors with SSSE3, with AVX2, and with AVX-512 VBMI.
size_t DecodeBlockSsse3(const uint8_t* data, size_t n, uint8_t* dst);
size_t DecodeBlockAvx2(const uint8_t* data, size_t n, uint8_t* dst);
size_t DecodeBlockAvx512Vbmi(const uint8_t* data, size_t n, uint8_t* dst);
#endif

struct NamedBlockDecoder {
  const char* name;
  BlockDecoder decode;
};

// The block decoders this processor can run, the portable one first.
std::vector<NamedBlockDecoder> AvailableBlockDecoders();

// The block decoder that decoding uses: the fastest available unless tests
// chose another one. Setting it is not thread-safe.
BlockDecoder CurrentBlockDecoder();
void SetBlockDecoder(BlockDecoder decoder);

}  // namespace platform::base64::internal

#endif  // PLATFORM_BASE64_DECODE_INTERNAL_H_
