// The cost of reading one Receive answer of the size the service sends by
// default (about 98 KB of output, 131 KB of text), in its parts: the whole
// read, the XML parser alone (scanning the base64 text, taking it unscanned,
// and the one-pass pull parse), the base64 decoding alone, and a copy of the
// answer as the floor. Then the same for an answer of 10,000 tiny Streams,
// where the parser's cost per element is what counts, and for one with a
// long Stream before the tiny ones (its base64 skipped).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/base64/base64.h"
#include "platform/xml/xml.h"
#include "remoteshell/request.h"
#include "remoteshell/response.h"

namespace {

constexpr size_t kOutputBytes = 98304;

std::string Output() {
  constexpr std::string_view kLine = "0123456789 the quick brown fox jumps over the lazy dog\r\n";
  std::string text;
  while (text.size() < kOutputBytes) text += kLine;
  text.resize(kOutputBytes);
  return text;
}

std::string Stream(std::string_view output) {
  return "<rsp:Stream Name=\"stdout\" CommandId=\"C\">" + platform::base64::Encode(output) +
         "</rsp:Stream>";
}

std::string Answer(const std::string& streams) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xml:lang=\"en-US\" xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
         "<s:Header><a:Action>http://schemas.microsoft.com/wbem/wsman/1/windows/shell/"
         "ReceiveResponse</a:Action></s:Header><s:Body>"
         "<rsp:ReceiveResponse SequenceID=\"0\">" + streams +
         "<rsp:CommandState CommandId=\"C\" State=\"http://schemas.microsoft.com/"
         "wbem/wsman/1/windows/shell/CommandState/Running\"/></rsp:ReceiveResponse>"
         "</s:Body></s:Envelope>";
}

std::string Answer() { return Answer(Stream(Output())); }

constexpr size_t kTinyStreams = 10000;

std::string TinyStreamsAnswer() {
  std::string streams;
  for (size_t i = 0; i < kTinyStreams; ++i) streams += Stream("x");
  return Answer(streams);
}

// Reads `answer` as the receive loop does, round after round.
void ReadAnswers(benchmark::State& state, const std::string& answer, size_t outputBytes) {
  std::string out, err;
  for (auto _ : state) {
    out.clear();
    err.clear();
    auto parsed = remoteshell::ParseSlurpOutputErrResponse(answer, &out, &err);
    if (!parsed.ok() || out.size() != outputBytes) state.SkipWithError("answer not read");
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}

void BM_ReceiveAnswer(benchmark::State& state) { ReadAnswers(state, Answer(), kOutputBytes); }
BENCHMARK(BM_ReceiveAnswer);

void BM_ReceiveTinyStreams(benchmark::State& state) {
  ReadAnswers(state, TinyStreamsAnswer(), kTinyStreams);
}
BENCHMARK(BM_ReceiveTinyStreams);

// The answer of a round trip: one byte of output.
void BM_ReceiveOneByte(benchmark::State& state) { ReadAnswers(state, Answer(Stream("x")), 1); }
BENCHMARK(BM_ReceiveOneByte);

// Building the Receive request and its text, as each round does.
void BM_ReceiveRequest(benchmark::State& state) {
  remoteshell::Parameters params = remoteshell::DefaultParameters();
  for (auto _ : state) {
    auto request = remoteshell::NewGetOutputRequest("http://127.0.0.1:5985/wsman", "SHELL",
                                                    "COMMAND", "stdout stderr", &params);
    benchmark::DoNotOptimize(request->String());
  }
}
BENCHMARK(BM_ReceiveRequest);

// Takes nothing, or, with `skip`, every run of base64 text it is offered,
// undecoded.
class Ignore : public platform::xml::EventHandler {
 public:
  explicit Ignore(bool skip = false) : skip_(skip) {}
  void StartElement(std::string_view, std::string_view,
                    const platform::xml::Attributes&) override {}
  void EndElement() override {}
  void Text(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  // The answer's base64 text has no line ends: it runs to the next "<",
  // short of its padding.
  size_t TakeRawText(std::string_view ahead) override {
    if (!skip_) return 0;
    const void* end = std::memchr(ahead.data(), '<', ahead.size());
    size_t n = end == nullptr ? 0 : static_cast<const char*>(end) - ahead.data();
    while (n > 0 && ahead[n - 1] == '=') --n;
    return n;
  }

 private:
  bool skip_;
};

// The answers the parser benchmarks read.
enum class Kind { kDefault, kTinyStreams, kMixed };

std::string AnswerOf(Kind kind) {
  switch (kind) {
    case Kind::kDefault: return Answer();
    case Kind::kTinyStreams: return TinyStreamsAnswer();
    case Kind::kMixed: break;
  }
  // One long Stream and then the tiny ones: the tiny ones read by the
  // parser that stops before long runs.
  std::string streams = Stream(Output());
  for (size_t i = 0; i < kTinyStreams; ++i) streams += Stream("x");
  return Answer(streams);
}

template <Kind kKind, bool kSkip>
void BM_Parser(benchmark::State& state) {
  const std::string answer = AnswerOf(kKind);
  for (auto _ : state) {
    Ignore events(kSkip);
    if (!platform::xml::ParseEvents(answer, events).ok()) state.SkipWithError("no parse");
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}

template <Kind kKind>
void BM_PullParser(benchmark::State& state) {
  const std::string answer = AnswerOf(kKind);
  for (auto _ : state) {
    Ignore events;
    if (!platform::xml::internal::PullParseEvents(answer, events).ok()) {
      state.SkipWithError("no parse");
    }
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}

void BM_ParserAlone(benchmark::State& state) { BM_Parser<Kind::kDefault, false>(state); }
BENCHMARK(BM_ParserAlone);
void BM_ParserSkippingBase64(benchmark::State& state) { BM_Parser<Kind::kDefault, true>(state); }
BENCHMARK(BM_ParserSkippingBase64);
void BM_PullParserAlone(benchmark::State& state) { BM_PullParser<Kind::kDefault>(state); }
BENCHMARK(BM_PullParserAlone);
void BM_ParserTinyStreams(benchmark::State& state) { BM_Parser<Kind::kTinyStreams, false>(state); }
BENCHMARK(BM_ParserTinyStreams);
void BM_PullParserTinyStreams(benchmark::State& state) {
  BM_PullParser<Kind::kTinyStreams>(state);
}
BENCHMARK(BM_PullParserTinyStreams);
void BM_ParserMixed(benchmark::State& state) { BM_Parser<Kind::kMixed, true>(state); }
BENCHMARK(BM_ParserMixed);
void BM_PullParserMixed(benchmark::State& state) { BM_PullParser<Kind::kMixed>(state); }
BENCHMARK(BM_PullParserMixed);

void BM_DecodeAlone(benchmark::State& state) {
  const std::string text = platform::base64::Encode(Output());
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!platform::base64::DecodeAppend(text, &out).ok()) state.SkipWithError("no decode");
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_DecodeAlone);

void BM_CopyFloor(benchmark::State& state) {
  const std::string answer = Answer();
  std::string copy(answer.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), answer.data(), answer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_CopyFloor);

}  // namespace

BENCHMARK_MAIN();
