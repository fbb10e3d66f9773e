/*
 * Pins down that an endpoint's URL is a plain concatenation of the given parts, and that
 * NewEndpoint stores its arguments unchanged.
 */
#include "remoteshell/endpoint.h"

#include <gtest/gtest.h>

namespace remoteshell {
namespace {

TEST(EndpointTest, UrlWritesSchemeHostAndPortAsGiven) {
  struct Case {
    const char* host;
    int64_t port;
    bool https;
    const char* url;
  };
  // The odd rows hold url() to adding and repairing nothing: "::1" stays without brackets, the
  // space and "?" stay unescaped, ports 80 and 443 are still written out, and -1 and 70000 pass
  // through.
  const Case cases[] = {
      {"winhost", 5985, false, "http://winhost:5985/wsman"},
      {"winhost", 5986, true, "https://winhost:5986/wsman"},
      {"winhost", 80, false, "http://winhost:80/wsman"},
      {"winhost", 443, true, "https://winhost:443/wsman"},
      {"::1", 5985, false, "http://::1:5985/wsman"},
      {"[::1]", 5985, false, "http://[::1]:5985/wsman"},
      {"a b/c?d", 5985, false, "http://a b/c?d:5985/wsman"},
      {"", -1, false, "http://:-1/wsman"},
      {"h", 70000, true, "https://h:70000/wsman"},
  };
  for (const Case& c : cases) {
    Endpoint endpoint = NewEndpoint(c.host, c.port, c.https, false, "", {});
    EXPECT_EQ(endpoint.url(), c.url);
  }
}

TEST(EndpointTest, NewEndpointSetsEveryFieldButTheServerName) {
  // The negative timeout must survive storage; it is headerTimeoutFor that reads it as no limit.
  Endpoint endpoint =
      NewEndpoint("h", 5986, true, true, "PEM", std::chrono::nanoseconds(-5));
  EXPECT_EQ(endpoint.Host, "h");
  EXPECT_EQ(endpoint.Port, 5986);
  EXPECT_TRUE(endpoint.HTTPS);
  EXPECT_TRUE(endpoint.Insecure);
  EXPECT_EQ(endpoint.TLSServerName, "");
  EXPECT_EQ(endpoint.CACert, "PEM");
  EXPECT_EQ(endpoint.Timeout, std::chrono::nanoseconds(-5));
}

}  // namespace
}  // namespace remoteshell
