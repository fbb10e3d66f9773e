#include "quadrel/filename.h"

#include <gtest/gtest.h>

#include "quadrel/lowercase.h"

namespace quadrel {
namespace {

TEST(TemplateFilename, JoinsTheParts) {
  struct Case {
    const char* dir;
    const char* vendor;
    const char* os;
    const char* command;
    const char* file;
  } cases[] = {
      {"/t", "Cisco", "IOS", "show ip int brief", "/t/cisco_ios_show_ip_int_brief.textfsm"},
      {"/t/", "cisco", "ios", "show version", "/t//cisco_ios_show_version.textfsm"},
      {"/t", "Cisco Systems", "I O S", "show", "/t/cisco systems_i o s_show.textfsm"},
      {"/t", "c", "o", "Show\tIP  X", "/t/c_o_show\tip__x.textfsm"},
      {"", "c", "o", "x", "/c_o_x.textfsm"},
      {"t", " ", " ", " ", "t/ _ __.textfsm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(templateFilename(c.dir, c.vendor, c.os, c.command), c.file);
  }
}

TEST(ToLower, MapsSimpleCaseAndReplacesBadBytes) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ABC xyz 019_-", "abc xyz 019_-"},
      {"\xc3\x89TAT", "\xc3\xa9tat"},                         // É
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},               // ΣΑ -> σα, no final-sigma rule
      {"\xc4\xb0", "i"},                                      // İ -> i (simple form)
      {"\xe1\xba\x9e", "\xc3\x9f"},                           // ẞ -> ß
      {"\xe2\x84\xaa", "k"},                                  // Kelvin sign
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},               // Deseret capital long I
      {"\xc3\x9f\xe2\x82\xac", "\xc3\x9f\xe2\x82\xac"},       // no mapping: kept
      {"A\xffZ", "a\xef\xbf\xbdz"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.text), c.lower) << c.text;
}

}  // namespace
}  // namespace quadrel
