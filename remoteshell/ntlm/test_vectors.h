// Values of the NTLMv2 example in MS-NLMP section 4.2.4, shared by the NTLM
// tests, and a hex helper.
#ifndef REMOTESHELL_NTLM_TEST_VECTORS_H_
#define REMOTESHELL_NTLM_TEST_VECTORS_H_

#include <string>
#include <string_view>

namespace remoteshell::ntlm::testing {

inline std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

inline std::string Unhex(std::string_view hex) {
  std::string out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

inline constexpr std::string_view kUser = "User";
inline constexpr std::string_view kDomain = "Domain";
inline constexpr std::string_view kPassword = "Password";
inline constexpr std::string_view kServerChallenge = "0123456789abcdef";
inline constexpr std::string_view kClientChallenge = "aaaaaaaaaaaaaaaa";
inline constexpr std::string_view kRandomSessionKey = "55555555555555555555555555555555";
// MsvAvNbDomainName "Domain", MsvAvNbComputerName "Server", MsvAvEOL.
inline constexpr std::string_view kTargetInfo =
    "02000c0044006f006d00610069006e00"
    "01000c00530065007200760065007200"
    "00000000";
// The CHALLENGE message of the example: target name "Server", flags e28a8233.
inline constexpr std::string_view kChallengeMessage =
    "4e544c4d53535000020000000c000c0038000000"
    "33828ae20123456789abcdef0000000000000000"
    "2400240044000000060070170000000f"
    "53006500720076006500720002000c0044006f006d00610069006e00"
    "01000c0053006500720076006500720000000000";

}  // namespace remoteshell::ntlm::testing

#endif  // REMOTESHELL_NTLM_TEST_VECTORS_H_
