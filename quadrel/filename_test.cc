/*
 * Compares whole names from a table of cases, among them a directory that already ends in a slash
 * and an empty one.
 */
#include "quadrel/filename.h"

#include <gtest/gtest.h>

namespace quadrel {
namespace {

TEST(TemplateFilename, JoinsTheParts) {
  // In the last case the lone spaces of vendor and os stay while the command's becomes "_", which
  // gives " _ __" before the suffix.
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

}  // namespace
}  // namespace quadrel
