// Decoding blocks of whole base64 quanta, the fast path of decoding.
//
// The portable decoder looks each character up in one of four tables that
// hold its six bits already at their place in the three output bytes of a
// little-endian word, so a quantum is four loads, three ORs and a store;
// a flag bit above the three bytes marks anything outside the alphabet.
//
// The vector decoders do the same to 16 (SSSE3) or 32 (AVX2) characters at
// once with byte shuffles used as 16-entry lookup tables indexed by a nibble:
//
//  - Validity. Within each high nibble the alphabet takes a range of low
//    nibbles: 0x2 takes B and F ("+", "/"), 0x3 takes 0-9, 0x4 and 0x6 take
//    1-F, 0x5 and 0x7 take 0-A, the others none. Each of these five
//    classes gets a bit; one table gives the class bit of a high nibble,
//    another, for each low nibble, the bits of the classes that do not take
//    it. A byte is outside the alphabet exactly when the two ANDed are not
//    zero, and a whole vector is checked with one test.
//  - Translation. Within a high nibble the value is the character plus a
//    constant ("A"-"Z" -65, "a"-"z" -71, "0"-"9" +4, "+" +19), which a third
//    table gives; "/" (+16), which shares its high nibble with "+", is
//    looked up at index 1 instead, one below its nibble, where nothing else
//    falls.
//  - Packing. Multiply-adds join neighbouring 6-bit values: pairs into 12
//    bits (a * 64 + b), then pairs of those into the 24 bits of a quantum in
//    a 32-bit lane. A shuffle puts each lane's three bytes in order and
//    side by side, 12 to a 128-bit half, and with AVX2 a permutation of
//    32-bit lanes joins the two halves into 24 bytes.
//
// With AVX-512 VBMI a step takes 64 characters: a byte permutation over two
// registers looks each character's low seven bits up in a 128-entry table
// of values that holds 0x80 for the characters outside the alphabet, so a
// byte is refused when its value or the byte itself has the top bit set.
// The same multiply-adds pack the values, and one byte permutation gathers
// the 48 output bytes.
//
// A vector that holds any byte outside the alphabet is left, with the rest
// of the block, to the next narrower decoder and in the end to the portable
// one, which stops at the quantum holding it, so every decoder takes and
// produces exactly the same. Loads never reach beyond the input; stores
// write whole vectors, whose last bytes are the room kBlockSlack reserves
// or are overwritten by the next store.
#include <atomic>
#include <array>
#include <bit>
#include <cstring>

#include "platform/base64/decode_internal.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform::base64::internal {
namespace {

constexpr uint32_t kNotAlphabet = 1u << 24;

constexpr std::array<std::array<uint32_t, 256>, 4> MakePlacedTables() {
  std::array<std::array<uint32_t, 256>, 4> tables{};
  for (auto& table : tables) {
    for (auto& entry : table) entry = kNotAlphabet;
  }
  for (uint32_t v = 0; v < 64; ++v) {
    auto c = static_cast<uint8_t>(kAlphabet[v]);
    tables[0][c] = v << 2;
    tables[1][c] = (v >> 4) | ((v & 0x0F) << 12);
    tables[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
    tables[3][c] = v << 16;
  }
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 4> kPlaced = MakePlacedTables();

#if defined(__x86_64__)

// The three nibble tables described above, derived from the alphabet.
struct NibbleTables {
  uint8_t class_of_high[16];
  uint8_t classes_refusing_low[16];
  int8_t offset[16];
};

constexpr NibbleTables MakeNibbleTables() {
  NibbleTables tables{};
  uint16_t takes[16] = {};  // per high nibble, the low nibbles it takes
  for (int v = 0; v < 64; ++v) {
    auto c = static_cast<uint8_t>(kAlphabet[v]);
    takes[c >> 4] |= static_cast<uint16_t>(1u << (c & 0x0F));
    int index = c == '/' ? (c >> 4) - 1 : c >> 4;
    tables.offset[index] = static_cast<int8_t>(v - c);
  }
  uint16_t class_takes[8] = {};
  int classes = 0;
  for (int high = 0; high < 16; ++high) {
    int found = 0;
    while (found < classes && class_takes[found] != takes[high]) ++found;
    if (found == classes) class_takes[classes++] = takes[high];
    tables.class_of_high[high] = static_cast<uint8_t>(1u << found);
  }
  for (int low = 0; low < 16; ++low) {
    for (int k = 0; k < classes; ++k) {
      if (!(class_takes[k] & (1u << low))) tables.classes_refusing_low[low] |= 1u << k;
    }
  }
  return tables;
}

constexpr NibbleTables kNibbles = MakeNibbleTables();

// The bytes of a 32-bit lane's quantum in output order, 12 to a 128-bit half.
alignas(16) constexpr int8_t kQuantumBytes[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12,
                                                  -1, -1, -1, -1};

inline __m128i Load16(const void* bytes) {
  return _mm_loadu_si128(static_cast<const __m128i*>(bytes));
}

// For AVX-512 VBMI: the value of each character below 0x80, 0x80 for the
// others.
struct ValueTable {
  uint8_t value[128];
};

constexpr ValueTable MakeValueTable() {
  ValueTable table{};
  for (auto& value : table.value) value = 0x80;
  for (int v = 0; v < 64; ++v) {
    table.value[static_cast<uint8_t>(kAlphabet[v])] = static_cast<uint8_t>(v);
  }
  return table;
}

alignas(64) constexpr ValueTable kValues = MakeValueTable();

// Where each of 48 output bytes comes from among the 64 bytes of 16 lanes.
struct PackTable {
  uint8_t from[64];
};

constexpr PackTable MakePackTable() {
  PackTable table{};
  for (int j = 0; j < 48; ++j) table.from[j] = static_cast<uint8_t>(j / 3 * 4 + 2 - j % 3);
  return table;
}

alignas(64) constexpr PackTable kPack = MakePackTable();

#endif  // defined(__x86_64__)

}  // namespace

size_t DecodeBlockScalar(const uint8_t* data, size_t n, uint8_t* dst) {
  size_t i = 0;
  size_t produced = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two quanta a round while they last, then one.
    while (i + 8 <= n) {
      uint32_t first = kPlaced[0][data[i]] | kPlaced[1][data[i + 1]] |
                       kPlaced[2][data[i + 2]] | kPlaced[3][data[i + 3]];
      uint32_t second = kPlaced[0][data[i + 4]] | kPlaced[1][data[i + 5]] |
                        kPlaced[2][data[i + 6]] | kPlaced[3][data[i + 7]];
      if ((first | second) & kNotAlphabet) break;
      uint64_t both = uint64_t{first} | (uint64_t{second} << 24);
      std::memcpy(dst + produced, &both, 8);
      produced += 6;
      i += 8;
    }
  }
  while (i + 4 <= n) {
    uint32_t word = kPlaced[0][data[i]] | kPlaced[1][data[i + 1]] |
                    kPlaced[2][data[i + 2]] | kPlaced[3][data[i + 3]];
    if (word & kNotAlphabet) break;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(dst + produced, &word, 4);
    } else {
      dst[produced] = static_cast<uint8_t>(word);
      dst[produced + 1] = static_cast<uint8_t>(word >> 8);
      dst[produced + 2] = static_cast<uint8_t>(word >> 16);
    }
    produced += 3;
    i += 4;
  }
  return i;
}

#if defined(__x86_64__)

__attribute__((target("ssse3")))
size_t DecodeBlockSsse3(const uint8_t* data, size_t n, uint8_t* dst) {
  const __m128i class_of_high = Load16(kNibbles.class_of_high);
  const __m128i classes_refusing_low = Load16(kNibbles.classes_refusing_low);
  const __m128i offset = Load16(kNibbles.offset);
  const __m128i quantum_bytes = Load16(kQuantumBytes);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pair_weights = _mm_set1_epi32(0x01400140);  // a * 64 + b
  const __m128i quad_weights = _mm_set1_epi32(0x00011000);  // ab * 4096 + cd
  size_t i = 0;
  size_t produced = 0;
  while (i + 16 <= n) {
    __m128i in = Load16(data + i);
    __m128i high = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
    __m128i low = _mm_and_si128(in, nibble);
    __m128i refused = _mm_and_si128(_mm_shuffle_epi8(class_of_high, high),
                                    _mm_shuffle_epi8(classes_refusing_low, low));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(refused, _mm_setzero_si128())) != 0xFFFF) break;
    __m128i index = _mm_add_epi8(high, _mm_cmpeq_epi8(in, slash));
    __m128i values = _mm_add_epi8(in, _mm_shuffle_epi8(offset, index));
    __m128i lanes = _mm_madd_epi16(_mm_maddubs_epi16(values, pair_weights), quad_weights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + produced),
                     _mm_shuffle_epi8(lanes, quantum_bytes));
    i += 16;
    produced += 12;
  }
  return i + DecodeBlockScalar(data + i, n - i, dst + produced);
}

__attribute__((target("avx2")))
size_t DecodeBlockAvx2(const uint8_t* data, size_t n, uint8_t* dst) {
  const __m256i class_of_high = _mm256_broadcastsi128_si256(Load16(kNibbles.class_of_high));
  const __m256i classes_refusing_low =
      _mm256_broadcastsi128_si256(Load16(kNibbles.classes_refusing_low));
  const __m256i offset = _mm256_broadcastsi128_si256(Load16(kNibbles.offset));
  const __m256i quantum_bytes = _mm256_broadcastsi128_si256(Load16(kQuantumBytes));
  const __m256i halves_joined = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
  const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
  size_t i = 0;
  size_t produced = 0;
  while (i + 32 <= n) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i high = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    __m256i low = _mm256_and_si256(in, nibble);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(class_of_high, high),
                            _mm256_shuffle_epi8(classes_refusing_low, low))) {
      break;
    }
    __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(in, slash));
    __m256i values = _mm256_add_epi8(in, _mm256_shuffle_epi8(offset, index));
    __m256i lanes =
        _mm256_madd_epi16(_mm256_maddubs_epi16(values, pair_weights), quad_weights);
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, quantum_bytes),
                                                halves_joined);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + produced), bytes);
    i += 32;
    produced += 24;
  }
  return i + DecodeBlockSsse3(data + i, n - i, dst + produced);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi")))
size_t DecodeBlockAvx512Vbmi(const uint8_t* data, size_t n, uint8_t* dst) {
  const __m512i values_low = _mm512_load_si512(kValues.value);
  const __m512i values_high = _mm512_load_si512(kValues.value + 64);
  const __m512i pack = _mm512_load_si512(kPack.from);
  const __m512i top_bit = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i pair_weights = _mm512_set1_epi32(0x01400140);
  const __m512i quad_weights = _mm512_set1_epi32(0x00011000);
  size_t i = 0;
  size_t produced = 0;
  while (i + 64 <= n) {
    __m512i in = _mm512_loadu_si512(data + i);
    // Indexed by the low seven bits: a byte from 0x80 up keeps its top bit.
    __m512i values = _mm512_permutex2var_epi8(values_low, in, values_high);
    if (_mm512_test_epi8_mask(_mm512_or_si512(values, in), top_bit) != 0) break;
    __m512i lanes =
        _mm512_madd_epi16(_mm512_maddubs_epi16(values, pair_weights), quad_weights);
    // The zero-masking form: the plain one warns of an undefined operand.
    _mm512_storeu_si512(dst + produced, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, pack, lanes));
    i += 64;
    produced += 48;
  }
  return i + DecodeBlockAvx2(data + i, n - i, dst + produced);
}

namespace {

bool HasAvx512Vbmi() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

#endif  // defined(__x86_64__)

std::vector<NamedBlockDecoder> AvailableBlockDecoders() {
  std::vector<NamedBlockDecoder> decoders = {{"Scalar", DecodeBlockScalar}};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("ssse3")) decoders.push_back({"Ssse3", DecodeBlockSsse3});
  if (__builtin_cpu_supports("avx2")) decoders.push_back({"Avx2", DecodeBlockAvx2});
  if (HasAvx512Vbmi()) decoders.push_back({"Avx512Vbmi", DecodeBlockAvx512Vbmi});
#endif
  return decoders;
}

namespace {

BlockDecoder Fastest() {
#if defined(__x86_64__)
  if (HasAvx512Vbmi()) return DecodeBlockAvx512Vbmi;
  if (__builtin_cpu_supports("avx2")) return DecodeBlockAvx2;
  if (__builtin_cpu_supports("ssse3")) return DecodeBlockSsse3;
#endif
  return DecodeBlockScalar;
}

std::atomic<BlockDecoder> chosen{nullptr};

}  // namespace

BlockDecoder CurrentBlockDecoder() {
  BlockDecoder decoder = chosen.load(std::memory_order_relaxed);
  if (decoder == nullptr) {
    decoder = Fastest();
    chosen.store(decoder, std::memory_order_relaxed);
  }
  return decoder;
}

void SetBlockDecoder(BlockDecoder decoder) { chosen.store(decoder, std::memory_order_relaxed); }

}  // namespace platform::base64::internal
