// The cost of reading one Receive answer of the size the service sends by
// default (about 98 KB of output, 131 KB of text), in its parts: the whole
// read, the XML parser alone, the base64 decoding alone, and a copy of the
// answer as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/base64/base64.h"
#include "platform/xml/xml.h"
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

std::string Answer() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xml:lang=\"en-US\" xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
         "<s:Header><a:Action>http://schemas.microsoft.com/wbem/wsman/1/windows/shell/"
         "ReceiveResponse</a:Action></s:Header><s:Body>"
         "<rsp:ReceiveResponse SequenceID=\"0\"><rsp:Stream Name=\"stdout\" CommandId=\"C\">" +
         platform::base64::Encode(Output()) +
         "</rsp:Stream><rsp:CommandState CommandId=\"C\" State=\"http://schemas.microsoft.com/"
         "wbem/wsman/1/windows/shell/CommandState/Running\"/></rsp:ReceiveResponse>"
         "</s:Body></s:Envelope>";
}

void BM_ReceiveAnswer(benchmark::State& state) {
  const std::string answer = Answer();
  std::string out, err;
  for (auto _ : state) {
    out.clear();
    err.clear();
    auto parsed = remoteshell::ParseSlurpOutputErrResponse(answer, &out, &err);
    if (!parsed.ok() || out.size() != kOutputBytes) state.SkipWithError("answer not read");
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ReceiveAnswer);

class Ignore : public platform::xml::EventHandler {
 public:
  void StartElement(std::string_view, std::string_view,
                    const platform::xml::Attributes&) override {}
  void EndElement() override {}
  void Text(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

void BM_ParserAlone(benchmark::State& state) {
  const std::string answer = Answer();
  for (auto _ : state) {
    Ignore events;
    if (!platform::xml::ParseEvents(answer, events).ok()) state.SkipWithError("no parse");
  }
  state.SetBytesProcessed(state.iterations() * answer.size());
}
BENCHMARK(BM_ParserAlone);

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
