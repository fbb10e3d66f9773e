// One compiled template, two inputs, two threads parsing at once: each
// thread must get, every time, the records a parse on one thread gives for
// its input. Run under ThreadSanitizer too (label threaded), which reports
// any state of the template that a parse still writes; what PCRE2 writes in
// its own code it cannot see, so buffers shared by mistake show as wrong
// records.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "textfsm/parsetext.h"
#include "textfsm/testing/records_text.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

// Filldown, List, Fillup, Required, a map Value, two states, Clearall.
const std::string kTemplate =
    "Value Filldown IFACE (\\S+)\n"
    "Value List ADDR (\\S+)\n"
    "Value Fillup DESC (.*)\n"
    "Value M ((?P<speed>\\d+)/(?P<unit>\\w+))\n"
    "Value Required NAME (\\w+)\n"
    "\n"
    "Start\n"
    "  ^interface ${IFACE} -> Iface\n"
    "\n"
    "Iface\n"
    "  ^interface ${IFACE}\n"
    "  ^\\s+ip ${ADDR}\n"
    "  ^\\s+speed ${M}\n"
    "  ^\\s+desc ${DESC}\n"
    "  ^\\s+name ${NAME} -> Record\n"
    "  ^\\s+(?:tag|name)=${NAME} -> Record\n"
    "  ^! -> Clearall Start\n";

// Under compat the tag rule needs PCRE2 (lookbehind and lookahead), and \w
// is Unicode-aware, so the names that are not ASCII take the rules' second
// program.
const std::string kCompatTemplate = [] {
  std::string text = kTemplate;
  const std::string plain = "  ^\\s+(?:tag|name)=${NAME} -> Record\n";
  text.replace(text.find(plain), plain.size(), "  ^\\s+(?<!x)tag=${NAME}(?=;) -> Record\n");
  return text;
}();

// A device listing that differs with seed: interfaces with addresses,
// speeds, descriptions now and then, names in ASCII or not, some records
// refused for want of a name.
std::string listing(unsigned seed, int interfaces) {
  unsigned state = seed;
  const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  std::string out;
  for (int i = 0; i < interfaces; ++i) {
    out += "interface Gi" + std::to_string(seed) + "/" + std::to_string(i) + "\n";
    for (unsigned a = next() % 4; a > 0; --a) {
      out += "  ip 10." + std::to_string(seed) + "." + std::to_string(next() % 256) + ".1\n";
    }
    if (next() % 2) out += "  speed " + std::to_string(next() % 1000) + "/mb\n";
    if (next() % 3 == 0) out += "  desc uplink " + std::to_string(i) + "\n";
    switch (next() % 4) {
      case 0: out += "  name n" + std::to_string(i) + "\n"; break;
      case 1: out += "  name caf\xc3\xa9" + std::to_string(i) + "\n"; break;
      case 2: out += "  tag=t" + std::to_string(i) + ";\n"; break;
      default: break;  // no name: the record is refused
    }
    if (next() % 5 == 0) out += "!\n";
  }
  return out;
}

std::string parseOnce(const TextFSM& fsm, const std::string& input) {
  ParserOutput output;
  const platform::Status status = output.ParseTextString(input, fsm, true);
  if (!status.ok()) return "! " + status.message();
  return testing::RecordsText(output.Dict());
}

TEST(SharedTemplate, TwoThreadsParseWithOneCompiledTemplate) {
  for (bool compat : {false, true}) {
    Options options;
    options.compat = compat;
    TextFSM fsm(options);
    ASSERT_TRUE(fsm.ParseString(compat ? kCompatTemplate : kTemplate).ok());
    const std::string inputs[2] = {listing(1, 200), listing(2, 150)};
    std::string want[2];
    for (int i = 0; i < 2; ++i) {
      want[i] = parseOnce(fsm, inputs[i]);
      ASSERT_NE(want[i].substr(0, 1), "!") << want[i];
    }
    ASSERT_NE(want[0], want[1]);

    constexpr int kRounds = 100;
    std::atomic<int> wrong[2] = {0, 0};
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          if (parseOnce(fsm, inputs[i]) != want[i]) ++wrong[i];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong[0].load(), 0) << "compat " << compat;
    EXPECT_EQ(wrong[1].load(), 0) << "compat " << compat;
  }
}

}  // namespace
}  // namespace textfsm
