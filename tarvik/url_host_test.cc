/*
 * Pins the exact text UrlHost returns, in two tables. The first holds hosts that are accepted and
 * the URL form each takes; the second holds hosts that are refused and the whole message for each.
 * Every case is one independent call, so the order of the rows does not matter.
 */
#include "tarvik/url_host.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(UrlHostTest, AddressesAndNames) {
  struct Case {
    const char* hostname;
    const char* host;
  };
  // Only the zone's "%" is escaped: "fe80::1%3" becomes "%25" followed by "3", which reads as
  // "%253". Upper-case digits and unshortened zeros come back as given.
  const Case cases[] = {
      {"winhost.example", "winhost.example"},
      {"192.0.2.10", "192.0.2.10"},
      {"localhost", "localhost"},
      {"", ""},
      {"::1", "[::1]"},
      {"[::1]", "[::1]"},
      {"2001:db8::10", "[2001:db8::10]"},
      {"[2001:DB8:0:0:0:0:0:10]", "[2001:DB8:0:0:0:0:0:10]"},
      {"::ffff:192.0.2.10", "[::ffff:192.0.2.10]"},
      {"fe80::1%eth0", "[fe80::1%25eth0]"},
      {"[fe80::1%eth0]", "[fe80::1%25eth0]"},
      {"fe80::1%3", "[fe80::1%253]"},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> host = UrlHost(c.hostname);
    // Stops the test before *host is read from a failed result.
    ASSERT_TRUE(host.ok()) << c.hostname << ": " << host.message();
    EXPECT_EQ(*host, c.host) << c.hostname;
  }
}

TEST(UrlHostTest, PortsSchemesAndBadAddressesAreRefused) {
  const std::string kPortOrScheme =
      ": give the host alone; use -port for the port and -https for https";
  const std::string kNotAnAddress = ": not a valid IPv6 address";
  struct Case {
    const char* hostname;
    std::string message;
  };
  // The number of colons decides the message: "host:5986" has one and is taken for a port, while
  // "host::5986" is judged as an IPv6 address and fails.
  const Case cases[] = {
      {"host:5986", "-hostname \"host:5986\"" + kPortOrScheme},
      {"192.0.2.10:5985", "-hostname \"192.0.2.10:5985\"" + kPortOrScheme},
      {"http://host", "-hostname \"http://host\"" + kPortOrScheme},
      {"https://[::1]:5986/wsman", "-hostname \"https://[::1]:5986/wsman\"" + kPortOrScheme},
      {"[::1]:5986", "-hostname \"[::1]:5986\"" + kPortOrScheme},
      {"[::1", "-hostname \"[::1\"" + kNotAnAddress},
      {"[::1]x", "-hostname \"[::1]x\"" + kNotAnAddress},
      {"[host]", "-hostname \"[host]\"" + kNotAnAddress},
      {"[192.0.2.10]", "-hostname \"[192.0.2.10]\"" + kNotAnAddress},
      {"host::5986", "-hostname \"host::5986\"" + kNotAnAddress},
      {"fe80::1%", "-hostname \"fe80::1%\"" + kNotAnAddress},
      {"fe80::1%a/b", "-hostname \"fe80::1%a/b\"" + kNotAnAddress},
      {"fe80::1%25%eth0", "-hostname \"fe80::1%25%eth0\"" + kNotAnAddress},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlHost(c.hostname).message(), c.message) << c.hostname;
  }
}

}  // namespace
}  // namespace tarvik
