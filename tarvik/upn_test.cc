#include "tarvik/upn.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <string>

namespace tarvik {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

const std::string kOid = bytes({0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x14, 0x02, 0x03});

DistinguishedName named(std::string common_name) {
  DistinguishedName name;
  name.common_name = std::move(common_name);
  return name;
}

TEST(UpnTest, EncodesTheDerBytesExactly) {
  struct Case {
    std::string common_name;
    std::string prefix;  // everything before the text bytes
  };
  const Case cases[] = {
      {"winrm client cert",
       bytes({0x30, 0x23, 0xa0, 0x21}) + kOid + bytes({0xa0, 0x13, 0x0c, 0x11})},
      {"", bytes({0x30, 0x12, 0xa0, 0x10}) + kOid + bytes({0xa0, 0x02, 0x0c, 0x00})},
      // 127 bytes is the longest text with a short-form length of its own.
      {std::string(127, 'u'),
       bytes({0x30, 0x81, 0x93, 0xa0, 0x81, 0x90}) + kOid + bytes({0xa0, 0x81, 0x81, 0x0c, 0x7f})},
      {std::string(128, 'u'), bytes({0x30, 0x81, 0x95, 0xa0, 0x81, 0x92}) + kOid +
                                  bytes({0xa0, 0x81, 0x83, 0x0c, 0x81, 0x80})},
      {std::string(200, 'u'), bytes({0x30, 0x81, 0xdd, 0xa0, 0x81, 0xda}) + kOid +
                                  bytes({0xa0, 0x81, 0xcb, 0x0c, 0x81, 0xc8})},
      {std::string(300, 'u'), bytes({0x30, 0x82, 0x01, 0x44, 0xa0, 0x82, 0x01, 0x40}) + kOid +
                                  bytes({0xa0, 0x82, 0x01, 0x30, 0x0c, 0x82, 0x01, 0x2c})},
      {"J\xc3\xbcrgen@example.org",
       bytes({0x30, 0x25, 0xa0, 0x23}) + kOid + bytes({0xa0, 0x15, 0x0c, 0x13})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.common_name.size());
    platform::Result<std::string> der = getUPNExtensionValue(named(c.common_name));
    ASSERT_TRUE(der.ok()) << der.message();
    EXPECT_EQ(*der, c.prefix + c.common_name);
  }
}

// An independent decoder reads the value back as one UPN otherName.
TEST(UpnTest, DecodesAsOneUpnOtherName) {
  for (size_t length : {0u, 17u, 200u, 70000u}) {
    std::string text(length, 'x');
    platform::Result<std::string> der = getUPNExtensionValue(named(text));
    ASSERT_TRUE(der.ok());
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der->data());
    GENERAL_NAMES* names = d2i_GENERAL_NAMES(nullptr, &cursor, static_cast<long>(der->size()));
    ASSERT_NE(names, nullptr) << length;
    EXPECT_EQ(cursor, reinterpret_cast<const unsigned char*>(der->data()) + der->size());
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names, 0);
    ASSERT_EQ(name->type, GEN_OTHERNAME);
    char oid[64];
    OBJ_obj2txt(oid, sizeof(oid), name->d.otherName->type_id, 1);
    EXPECT_STREQ(oid, szOID);
    ASN1_TYPE* value = name->d.otherName->value;
    ASSERT_EQ(value->type, V_ASN1_UTF8STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value->value.utf8string)),
                          ASN1_STRING_length(value->value.utf8string)),
              text);
    GENERAL_NAMES_free(names);
  }
}

TEST(UpnTest, RejectsTextThatIsNotUtf8) {
  const char* cases[] = {"\xff", "abc\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  for (const char* text : cases) {
    platform::Result<std::string> der = getUPNExtensionValue(named(text));
    ASSERT_FALSE(der.ok()) << text;
    EXPECT_EQ(der.message(), "invalid UTF-8 string");
  }
  EXPECT_TRUE(IsValidUtf8("\xf4\x8f\xbf\xbf \xe2\x82\xac \xc2\x80"));
}

}  // namespace
}  // namespace tarvik
