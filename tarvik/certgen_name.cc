#include "tarvik/certgen_name.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/openssl/openssl.h"
#include "tarvik/upn.h"

namespace tarvik {
namespace {

// Adds one attribute with its string type chosen explicitly, so the
// library's default string mask plays no part.
bool addEntry(X509_NAME* name, const ASN1_OBJECT* type, const std::string& value) {
  if (!IsValidUtf8(value)) return false;
  int string_type = IsPrintableString(value) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
  return X509_NAME_add_entry_by_OBJ(name, type, string_type,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0) == 1;
}

bool addAll(X509_NAME* name, int nid, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (!addEntry(name, OBJ_nid2obj(nid), value)) return false;
  }
  return true;
}

}  // namespace

bool IsPrintableString(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              (c != '\0' && std::strchr(" '()+,-./:=?", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

platform::Result<X509Name> BuildName(const DistinguishedName& subject) {
  X509Name name(X509_NAME_new());
  bool ok = name != nullptr && addAll(name.get(), NID_countryName, subject.country) &&
            addAll(name.get(), NID_organizationName, subject.organization) &&
            addAll(name.get(), NID_organizationalUnitName, subject.organizational_unit) &&
            addAll(name.get(), NID_localityName, subject.locality) &&
            addAll(name.get(), NID_stateOrProvinceName, subject.province) &&
            addAll(name.get(), NID_streetAddress, subject.street_address) &&
            addAll(name.get(), NID_postalCode, subject.postal_code);
  if (ok && !subject.serial_number.empty()) {
    ok = addEntry(name.get(), OBJ_nid2obj(NID_serialNumber), subject.serial_number);
  }
  if (ok && !subject.common_name.empty()) {
    ok = addEntry(name.get(), OBJ_nid2obj(NID_commonName), subject.common_name);
  }
  for (const NameAttribute& extra : subject.extra_names) {
    if (!ok) break;
    platform::openssl::Owned<ASN1_OBJECT, ASN1_OBJECT_free> type(
        OBJ_txt2obj(extra.type.c_str(), 1));
    ok = type != nullptr && addEntry(name.get(), type.get(), extra.value);
  }
  if (!ok) {
    ERR_clear_error();
    return platform::Status::Error("invalid name attribute");
  }
  return name;
}

platform::Result<ValidityTime> FormatValidityTime(TimePoint t) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss<std::chrono::seconds> clock(seconds - days);
  int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return platform::Status::Error("time out of range");
  char text[32];
  bool utc = year >= 1950 && year <= 2049;
  std::snprintf(text, sizeof(text), utc ? "%02d%02u%02u%02d%02d%02dZ" : "%04d%02u%02u%02d%02d%02dZ",
                utc ? year % 100 : year, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return ValidityTime{utc ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME, text};
}

}  // namespace tarvik
