#include "platform/linereader/linereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

struct Lines {
  std::vector<std::string> lines;
  std::string error;
};

Lines readText(std::string_view text) {
  LineReader reader(text);
  Lines out;
  std::string_view line;
  while (reader.Next(&line)) out.lines.emplace_back(line);
  out.error = reader.status().message();
  return out;
}

// Feeds text to a splitter as a reader of a descriptor would: the pieces
// given by the lengths (the rest at once after the last), each added to a
// buffer that the lines handed out are dropped from.
Lines splitInPieces(std::string_view text, const std::vector<size_t>& piece_lengths) {
  LineSplitter splitter;
  Lines out;
  std::string buffer;
  size_t offered = 0;
  for (size_t piece = 0;; ++piece) {
    const size_t length =
        piece < piece_lengths.size() ? piece_lengths[piece] : text.size() - offered;
    buffer.append(text.substr(offered, length));
    offered = std::min(text.size(), offered + length);
    const bool at_end = offered == text.size();
    for (;;) {
      std::string_view line;
      size_t taken = 0;
      switch (splitter.Next(buffer, at_end, &line, &taken)) {
        case LineSplitter::Outcome::kLine:
          out.lines.emplace_back(line);
          buffer.erase(0, taken);
          continue;
        case LineSplitter::Outcome::kTooLong: out.error = LineSplitter::kTooLongMessage; return out;
        case LineSplitter::Outcome::kEnd: return out;
        case LineSplitter::Outcome::kMore: break;
      }
      EXPECT_FALSE(at_end) << "more bytes asked for at the end";
      if (at_end) return out;
      break;
    }
  }
}

constexpr char kTooLong[] = "line reader: token too long";

TEST(LineReaderTest, SplitsTheSameWhetherWholeOrInPieces) {
  const std::string max(65535, 'x');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {"\n", {""}, ""},
      {"a\nb", {"a", "b"}, ""},
      {"a\nb\n", {"a", "b"}, ""},
      {"a\r\nb\r\n", {"a", "b"}, ""},
      {"a\r", {"a"}, ""},
      {"a\r\r\n", {"a\r"}, ""},
      {"a\rb\n", {"a\rb"}, ""},
      {"x\n\n", {"x", ""}, ""},
      {max + "\n" + max, {max, max}, ""},
      {"a\n" + max + "y\nb", {"a"}, kTooLong},
      {"a\n" + max + "y", {"a"}, kTooLong},
      {"a\n" + max.substr(1) + "\r\n", {"a", max.substr(1)}, ""},
      {max.substr(1) + "\r", {max.substr(1)}, ""},
      {max + "\r\n", {}, kTooLong},
      {max + "\r", {}, kTooLong},
      {max + "y", {}, kTooLong},
  };
  for (const Case& c : cases) {
    const std::string label = c.input.substr(0, 20);
    const Lines whole = readText(c.input);
    EXPECT_EQ(whole.lines, c.lines) << label;
    EXPECT_EQ(whole.error, c.error) << label;
    // Every byte alone, and blocks that end inside a line end.
    for (const std::vector<size_t>& pieces :
         {std::vector<size_t>(c.input.size(), 1), std::vector<size_t>{4093, 4093},
          std::vector<size_t>{65535}, std::vector<size_t>{65536, 2}}) {
      const Lines split = splitInPieces(c.input, pieces);
      EXPECT_EQ(split.lines, c.lines) << label << " in pieces of " << pieces[0];
      EXPECT_EQ(split.error, c.error) << label << " in pieces of " << pieces[0];
    }
  }
  // Short inputs cut in two at every place: a carriage return at the end of
  // the first piece, its line feed at the start of the second.
  for (const std::string& input :
       std::vector<std::string>{"a\r\nb\r\n", "a\r\r\nb\r", "\r\n\r\n", "a\rb\r"}) {
    const Lines whole = readText(input);
    for (size_t cut = 0; cut <= input.size(); ++cut) {
      const Lines split = splitInPieces(input, {cut});
      EXPECT_EQ(split.lines, whole.lines) << input << " cut at " << cut;
    }
  }
}

TEST(LineReaderTest, ManyLinesThroughPieceBoundaries) {
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 30000; ++i) {
    expected.push_back("line " + std::to_string(i));
    input += expected.back() + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(readText(input).lines, expected);
  EXPECT_EQ(splitInPieces(input, std::vector<size_t>(input.size() / 7000 + 1, 7000)).lines,
            expected);
}

}  // namespace
}  // namespace platform
