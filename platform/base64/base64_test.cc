/*
 * Checks encoding and decoding against fixed texts, round trips and random input, and holds
 * StreamDecoder to the bytes DecodeAppend gives for the unsplit text. Many outputs start with ">"
 * so that losing earlier content would show. The fixture near the end swaps the block decoder that
 * the fast path fetches on each call, collects the outcomes under the first one and replays the
 * same texts under the others. Random inputs come from fixed seeds, so a failing text comes back
 * on the next run.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/base64/decode_internal.h"

namespace platform::base64 {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto decoded = Decode(Encode(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, bytes);
    // 37 is odd, so the first 256 values of i * 37 give every byte value once; lengths 0 to 299
    // meet each remainder modulo 3.
    bytes.push_back(static_cast<char>(i * 37));
  }
}

TEST(Base64, DecodesWrappedLinesAndAppends) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  std::string encoded = Encode(bytes), wrapped;
  // 76 is a multiple of 4, so line ends fall between quanta: the fast path takes the first 76
  // characters and the quantum-by-quantum loop decodes the rest.
  for (size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  std::string out = "kept";
  ASSERT_TRUE(DecodeAppend(wrapped, &out).ok());
  EXPECT_EQ(out, "kept" + bytes);
}

TEST(Base64, KnownTexts) {
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("f"), "Zg==");
  EXPECT_EQ(Encode("fo"), "Zm8=");
  EXPECT_EQ(Encode("foo"), "Zm9v");
  EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
}

TEST(Base64, DecodeSkipsLineEnds) {
  auto decoded = Decode("Zm9v\r\nYm\nFy\r");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "foobar");
  // The line feed sits between the third character and its pad, and more line ends follow the pad;
  // the two places are skipped separately.
  decoded = Decode("Zm8\n=\r\n");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "fo");
}

TEST(Base64, DecodeErrorsNameTheOffset) {
  // A short tail is reported where its quantum starts, so "Zm9vY" gives 4; missing padding is
  // reported at the end of the text, so "Zg=" gives 3; anything after complete padding is reported
  // where it stands, so "Zg==Zg==" gives 4.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"Zm9", "illegal base64 data at input byte 0"},
      {"Zm9vY", "illegal base64 data at input byte 4"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm9v Ym", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) {
    auto decoded = Decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.message(), c.message) << c.text;
  }
}

// Whatever the pieces, the stream decoder gives what DecodeAppend gives for
// the whole text, good or bad.
TEST(StreamDecoderTest, SameAsTheWholeTextForEverySplit) {
  const std::string texts[] = {
      "",         "YQ==",         "YWJjZGVmZ2g=", "YWJj\r\nZGVm\nZ2g=", "YWJjZA",
      "YWJj*GVm", "YQ==YQ==",     "YW=j",         "QUJDREVGR0hJSktMTU5PUA==",
      "YWJjZGVm", "Y\nWJjZGV\rm", "YWJjZGVmZ2hp=",
  };
  for (const std::string& text : texts) {
    std::string whole = ">";
    (void)DecodeAppend(text, &whole);
    for (size_t i = 0; i <= text.size(); ++i) {
      for (size_t j = i; j <= text.size(); ++j) {
        std::string out = ">";
        StreamDecoder decoder(&out);
        decoder.Append(text.substr(0, i));
        decoder.Append(text.substr(i, j - i));
        decoder.Append(text.substr(j));
        (void)decoder.Finish();
        // Only bytes are compared. Finish counts offsets from its leftover: "YWJj*GVm" fails at 4
        // as a whole, but given in one piece the stream keeps "*GVm" and reports 0.
        EXPECT_EQ(out, whole) << text << " split at " << i << ", " << j;
      }
    }
  }
}

// TakeQuanta is handed the raw bytes after a start tag: it takes only whole
// quanta of alphabet characters, whatever follows them.
TEST(StreamDecoderTest, TakeQuantaTakesOnlyAlphabetQuanta) {
  struct Case {
    std::string pending;  // appended first
    std::string ahead;
    size_t taken;
  } cases[] = {
      {"", "", 0},
      {"", "Zm9v", 4},
      {"", "Zm9vYmFy</rsp:Stream>", 8},
      {"", "Zm9vYmF", 4},
      {"", "Zm9vYg==", 4},
      {"", "Zm9v\r\nYmFy", 4},
      {"", "Zm9vYm\nFy", 4},
      {"", "Zm9vYm&#x41;", 4},
      {"", "Zm9vYm<", 4},
      {"", "Zm9v Ym", 4},
      {"", "+/+/AAAA-_", 8},
      {"", std::string("Zm9v\0Ym", 7), 4},
      {"", "Zm9\xff", 0},
      {"Zm", "9vYmFy", 0},
      {"Zm9v!", "Zm9v", 0},
      {"Zm9v", "YmFy", 4},
  };
  for (const Case& c : cases) {
    std::string out = ">";
    StreamDecoder decoder(&out);
    // A leftover blocks taking: "Zm" and the "!" of "Zm9v!" stay pending, while "Zm9v" is decoded
    // at once and leaves nothing, so four characters of ahead are taken.
    decoder.Append(c.pending);
    EXPECT_EQ(decoder.TakeQuanta(c.ahead), c.taken) << c.pending << " | " << c.ahead;
  }
}

// Whatever is taken by TakeQuanta, decoding the rest gives what DecodeAppend
// gives for the whole text, good or bad, and the error that appending the
// same pieces gives (its offset counts from what was kept for Finish).
TEST(StreamDecoderTest, TakeQuantaThenTheRestIsTheWholeText) {
  std::mt19937 random(13);
  constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::string_view kOthers = "=\r\n<& \x80-_";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 80, ' ');
    int others = random() % 3;  // none, one or a few
    for (char& c : text) {
      // With others at 1, each character is replaced with chance 1 in text.size(), about one per
      // text; with 2, the chance is 1 in 8.
      bool other = others > 0 && random() % (others == 1 ? text.size() : 8) == 0;
      c = other ? kOthers[random() % kOthers.size()] : kCharacters[random() % 64];
    }
    if (random() % 4 == 0) text += "==";
    std::string whole = ">";
    Status whole_status = DecodeAppend(text, &whole);

    size_t split = random() % (text.size() + 1);
    std::string out = ">";
    StreamDecoder decoder(&out);
    decoder.Append(text.substr(0, split));
    std::string ahead = text.substr(split) + "</rsp:Stream>";
    size_t taken = decoder.TakeQuanta(ahead);
    ASSERT_EQ(taken % 4, 0u);
    // The "<" of the end tag bounds the count: a quantum holding it is refused, although the
    // "/rsp" after it is all alphabet characters.
    ASSERT_LE(taken, text.size() - split);
    for (char c : ahead.substr(0, taken)) ASSERT_NE(kCharacters.find(c), std::string_view::npos);
    decoder.Append(text.substr(split + taken));
    Status status = decoder.Finish();
    ASSERT_EQ(out, whole) << text << " split at " << split;
    ASSERT_EQ(status.ok(), whole_status.ok()) << text;

    std::string appended = ">";
    StreamDecoder plain(&appended);
    plain.Append(text.substr(0, split));
    plain.Append(text.substr(split));
    ASSERT_EQ(status.message(), plain.Finish().message()) << text << " split at " << split;
  }
}

// A long document ahead of a short text costs what the text costs: the output
// does not grow with what is not taken.
TEST(StreamDecoderTest, TakeQuantaOfShortTextInLongDocument) {
  std::string out;
  StreamDecoder decoder(&out);
  std::string ahead = "Zm9v</rsp:Stream>" + std::string(size_t{1} << 24, 'A');
  // Each call decodes 4 characters to 3 bytes, hence 3000. Growing the output for the whole of
  // ahead would need about 12 MiB, far over the 1 MiB limit checked below; the first block asks
  // for only 192 bytes plus slack.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(decoder.TakeQuanta(ahead), 4u);
  EXPECT_EQ(out.size(), 3000u);
  EXPECT_LT(out.capacity(), size_t{1} << 20);
}

// Everything decoding gives, bytes, errors with their offsets and what a
// StreamDecoder keeps for Finish, is the same with every block decoder the
// processor can run as with the portable one.
class EveryBlockDecoderTest : public testing::Test {
 protected:
  // The decoder choice outlives a test, so it is put back here, which also runs when an assertion
  // ends the test early.
  ~EveryBlockDecoderTest() override { internal::SetBlockDecoder(saved_); }

  // Runs `outcome` on each text with the portable decoder, then with each
  // other one, and expects the same.
  template <typename Outcome>
  void ExpectTheSame(const std::vector<std::string>& texts, Outcome outcome) {
    std::vector<internal::NamedBlockDecoder> decoders = internal::AvailableBlockDecoders();
    internal::SetBlockDecoder(decoders[0].decode);
    std::vector<std::string> expected;
    for (const std::string& text : texts) expected.push_back(outcome(text));
    for (size_t d = 1; d < decoders.size(); ++d) {
      internal::SetBlockDecoder(decoders[d].decode);
      for (size_t t = 0; t < texts.size(); ++t) {
        ASSERT_EQ(outcome(texts[t]), expected[t]) << decoders[d].name << " on " << texts[t];
      }
    }
  }

 private:
  internal::BlockDecoder saved_ = internal::CurrentBlockDecoder();
};

constexpr std::string_view kNotQuanta[] = {"=", "==", "\r", "\n", "\r\n", "!", "<", "\xff", "-"};

// random is taken by reference so that successive calls continue one sequence instead of repeating
// the same text.
std::string Alphabetic(std::mt19937& random, size_t size) {
  constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, 'A');
  for (char& c : text) c = kCharacters[random() % 64];
  return text;
}

// Joins bytes and message into one string, so that ExpectTheSame can compare both at once.
std::string Decoded(const std::string& text) {
  std::string out = ">";
  Status status = DecodeAppend(text, &out);
  return out + " | " + status.message();
}

// Fed in two pieces, split at every place, first by Append alone, then with
// TakeQuanta on what follows the split.
std::string DecodedInPieces(const std::string& text) {
  std::string outcome;
  for (size_t split = 0; split <= text.size(); ++split) {
    std::string out = ">";
    StreamDecoder decoder(&out);
    decoder.Append(std::string_view(text).substr(0, split));
    decoder.Append(std::string_view(text).substr(split));
    Status status = decoder.Finish();
    outcome += out + " | " + status.message() + "\n";

    // The same decoder is used again: it writes through its pointer to out, which is reset here,
    // and Finish has dropped its leftover even after an error.
    out = ">";
    decoder.Append(std::string_view(text).substr(0, split));
    size_t taken = decoder.TakeQuanta(text.substr(split) + "</Stream>");
    decoder.Append(std::string_view(text).substr(split + taken));
    status = decoder.Finish();
    outcome += out + " | " + status.message() + " took " + std::to_string(taken) + "\n";
  }
  return outcome;
}

TEST_F(EveryBlockDecoderTest, DecodeAppendWithOtherBytesAtEveryPlace) {
  std::mt19937 random(13);
  std::vector<std::string> texts;
  for (size_t size = 0; size <= 200; ++size) {
    std::string text = Alphabetic(random, size);
    texts.push_back(text);
    for (size_t at = 0; at <= size; ++at) {
      for (std::string_view other : kNotQuanta) {
        texts.push_back(text.substr(0, at) + std::string(other) + text.substr(at));
      }
    }
  }
  // Around the blocks of the fast path's buffer too.
  for (size_t size : {4100, 8190, 20001}) {
    // These texts span several blocks: the first four, of 256, 512, 1024 and 2048 characters, end
    // at 3840, so the insertions below fall in the fifth block or later.
    std::string text = Alphabetic(random, size);
    texts.push_back(text);
    for (size_t at : {size_t{4092}, size_t{4095}, size_t{4096}, size_t{4097}, size - 3, size - 1}) {
      for (std::string_view other : kNotQuanta) {
        texts.push_back(text.substr(0, at) + std::string(other) + text.substr(at));
      }
    }
  }
  ExpectTheSame(texts, Decoded);
}

TEST_F(EveryBlockDecoderTest, StreamDecoderSplitAtEveryPlace) {
  std::mt19937 random(29);
  std::vector<std::string> texts;
  for (size_t size = 0; size <= 200; ++size) {
    std::string text = Alphabetic(random, size);
    texts.push_back(text);
    size_t others = random() % 4;
    for (size_t k = 0; k < others; ++k) {
      // The size is read again each round because text grows, and the 1 added lets an insertion
      // land at the end.
      size_t at = random() % (text.size() + 1);
      text.insert(at, kNotQuanta[random() % std::size(kNotQuanta)]);
    }
    texts.push_back(text);
  }
  for (size_t size : {64, 96, 132}) {
    std::string text = Alphabetic(random, size);
    for (size_t at : {0, 1, 3, 4, 15, 16, 28, 31, 32, 33, 36, 63, 64, 65, 127, 128}) {
      // substr throws when at is past the end, so for size 64 the places 65, 127 and 128 are left
      // out; at equal to size appends.
      if (at > size) continue;
      for (std::string_view other : kNotQuanta) {
        texts.push_back(text.substr(0, at) + std::string(other) + text.substr(at));
      }
    }
  }
  ExpectTheSame(texts, DecodedInPieces);
}

}  // namespace
}  // namespace platform::base64
