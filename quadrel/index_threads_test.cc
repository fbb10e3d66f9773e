// One TemplateIndex, looked up on two threads at once (run under
// ThreadSanitizer too): what Find compiles and matches with is its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quadrel/index.h"

namespace quadrel {
namespace {

TEST(TemplateIndexThreads, TwoThreadsFindWithOneIndex) {
  auto index = TemplateIndex::Parse(
      "Template, Hostname, Platform, Command\n"
      "a.textfsm, .*, cisco_ios, sh[[ow]] ver[[sion]]\n"
      // A lookahead: matched on PCRE2, whose match buffers are per Regex.
      "b.textfsm, .*, cisco_(ios|xr), dis[[play]] (?!brief)\\S+\n"
      "c.textfsm, .*, cisco_ios, sh[[ow]] (\\S+ )?int[[erfaces]]\n",
      "t/index");
  ASSERT_TRUE(index.ok()) << index.message();
  const struct {
    std::string platform, command;
    int line;
  } cases[] = {{"cisco_ios", "sh ver", 2}, {"cisco_xr", "dis int", 3},
               {"cisco_ios", "dis brief", 0}, {"cisco_ios", "show ip int", 4}};
  std::vector<int> wrong(2, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 100; ++round) {
        for (const auto& c : cases) {
          platform::Result<const IndexRow*> row = index->Find(c.platform, c.command);
          if (!row.ok() || (*row == nullptr ? 0 : (*row)->line) != c.line) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(2, 0));
}

}  // namespace
}  // namespace quadrel
