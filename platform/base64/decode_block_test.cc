#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "platform/base64/decode_internal.h"

namespace platform::base64::internal {

void PrintTo(const NamedBlockDecoder& decoder, std::ostream* os) { *os << decoder.name; }

namespace {

// The plain decoder the block decoders are checked against: quanta of four
// alphabet characters, each looked up in the alphabet.
std::string Reference(std::string_view text, size_t* taken) {
  std::string_view alphabet = kAlphabet;
  std::string out;
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    uint32_t quantum = 0;
    bool whole = true;
    for (size_t k = 0; k < 4; ++k) {
      size_t value = alphabet.find(text[i + k]);
      whole = whole && value != std::string_view::npos;
      quantum = (quantum << 6) | static_cast<uint32_t>(value & 63);
    }
    if (!whole) break;
    out.push_back(static_cast<char>(quantum >> 16));
    out.push_back(static_cast<char>(quantum >> 8));
    out.push_back(static_cast<char>(quantum));
  }
  *taken = i;
  return out;
}

std::string Alphabetic(std::mt19937& random, size_t size) {
  std::string text(size, 'A');
  for (char& c : text) c = kAlphabet[random() % 64];
  return text;
}

// Runs `decode` on a copy of `text` in a buffer of its exact size, into an
// output of the exact size allowed, so that the sanitizer sees any access
// beyond either, and checks it against the reference.
void ExpectSameAsReference(BlockDecoder decode, std::string_view text) {
  size_t n = text.size() / 4 * 4;
  auto input = std::make_unique<uint8_t[]>(n);
  std::memcpy(input.get(), text.data(), n);
  size_t room = n / 4 * 3 + kBlockSlack;
  auto output = std::make_unique<uint8_t[]>(room);
  size_t taken = decode(input.get(), n, output.get());

  size_t expected_taken;
  std::string expected = Reference(text.substr(0, n), &expected_taken);
  ASSERT_EQ(taken, expected_taken) << text;
  ASSERT_EQ(std::string(reinterpret_cast<char*>(output.get()), taken / 4 * 3), expected) << text;
}

class BlockDecoderTest : public testing::TestWithParam<NamedBlockDecoder> {
 protected:
  BlockDecoder decode() const { return GetParam().decode; }
};

TEST_P(BlockDecoderTest, DecodesEveryAlphabetCharacterInEveryLane) {
  std::string text;
  for (int round = 0; round < 4; ++round) {
    for (int v = 0; v < 64; ++v) text += kAlphabet[(v * 5 + round) % 64];
    text += "A";  // moves each character to another lane next round
  }
  text.resize(text.size() / 4 * 4);
  ExpectSameAsReference(decode(), text);
}

TEST_P(BlockDecoderTest, StopsAtTheQuantumOfAnyOtherByteAnywhere) {
  std::mt19937 random(13);
  std::string_view alphabet = kAlphabet;
  std::string others;
  for (int c = 0; c < 256; ++c) {
    char other = static_cast<char>(c);
    if (alphabet.find(other) == std::string_view::npos) others += other;
  }
  // Every length to 200, a byte that is not of the alphabet at every place.
  for (size_t size = 0; size <= 200; size += 4) {
    std::string text = Alphabetic(random, size);
    ExpectSameAsReference(decode(), text);
    for (size_t at = 0; at < size; ++at) {
      std::string bad = text;
      bad[at] = others[random() % others.size()];
      ExpectSameAsReference(decode(), bad);
    }
  }
  // Every such byte at places around the vectors' edges.
  std::string text = Alphabetic(random, 160);
  for (char other : others) {
    for (size_t at : {0, 1, 15, 16, 17, 30, 31, 32, 33, 47, 63, 64, 65, 95, 127, 128, 159}) {
      std::string bad = text;
      bad[at] = other;
      ExpectSameAsReference(decode(), bad);
    }
  }
  // Long texts, whole and with a line end late.
  for (size_t size : {4096, 10000}) {
    std::string long_text = Alphabetic(random, size);
    ExpectSameAsReference(decode(), long_text);
    long_text[size - 37] = '\n';
    ExpectSameAsReference(decode(), long_text);
  }
}

INSTANTIATE_TEST_SUITE_P(Available, BlockDecoderTest,
                         testing::ValuesIn(AvailableBlockDecoders()),
                         [](const testing::TestParamInfo<NamedBlockDecoder>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace platform::base64::internal
