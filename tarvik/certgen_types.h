// The types that describe a client certificate and its key: what NewCert
// (certgen.h) is asked for and returns, and what the name and UPN builders
// read.
//
// Thread safety: plain values.
#ifndef TARVIK_CERTGEN_TYPES_H_
#define TARVIK_CERTGEN_TYPES_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// Selects the key algorithm of a certificate.
enum class KeyType : std::uint8_t {
  RSA = 4,    // SizeT is the modulus size in bits
  ECDSA = 5,  // SizeT is one of the curve selectors below
};

// Curve selectors, used as CertConfig::SizeT with KeyType::ECDSA.
inline constexpr int P224 = 0;
inline constexpr int P256 = 1;
inline constexpr int P384 = 2;
inline constexpr int P521 = 3;

// A name attribute beyond the standard ones: a dotted object identifier
// ("2.5.4.12") and its text.
struct NameAttribute {
  std::string type;
  std::string value;
};

// A distinguished name. Each value becomes one relative distinguished name,
// in the order of the fields below, the further attributes last.
struct DistinguishedName {
  std::vector<std::string> country;
  std::vector<std::string> organization;
  std::vector<std::string> organizational_unit;
  std::vector<std::string> locality;
  std::vector<std::string> province;
  std::vector<std::string> street_address;
  std::vector<std::string> postal_code;
  std::string serial_number;  // left out when empty
  std::string common_name;    // left out of the name when empty
  std::vector<NameAttribute> extra_names;
};

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

struct CertConfig {
  DistinguishedName Subject;
  TimePoint ValidFrom;
  std::chrono::nanoseconds ValidFor{0};
  int SizeT = 0;
  KeyType Method = KeyType::RSA;
};

struct CertPem {
  std::string cert;  // PEM block "CERTIFICATE"
  std::string key;   // PEM block "RSA PRIVATE KEY" or "EC PRIVATE KEY"
};

}  // namespace tarvik

#endif  // TARVIK_CERTGEN_TYPES_H_
