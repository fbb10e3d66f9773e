/*
 * Checks that TakeError reports the first of several queued errors and leaves none behind, and
 * that Owned works with a real library object.
 */
#include "platform/openssl/openssl.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace platform::openssl {
namespace {

TEST(TakeError, NamesTheOldestErrorAndEmptiesTheQueue) {
  // Errors left on this thread by earlier code would otherwise appear in the text.
  ERR_clear_error();
  EXPECT_EQ(TakeError("nothing failed"), "nothing failed");

  ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_ALGORITHM);
  // This later error must be dropped, not reported.
  ERR_raise(ERR_LIB_BIO, BIO_R_NULL_PARAMETER);
  const std::string text = TakeError("key generation failed");
  EXPECT_EQ(text.rfind("key generation failed: error:", 0), 0u) << text;
  EXPECT_NE(text.find("unsupported algorithm"), std::string::npos) << text;
  EXPECT_EQ(text.find("null parameter"), std::string::npos) << text;
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Owned, FreesWithTheLibraryFunction) {
  Owned<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
  ASSERT_NE(bio, nullptr);
  EXPECT_EQ(BIO_write(bio.get(), "x", 1), 1);  // freed at the end; ASan would see a leak
}

}  // namespace
}  // namespace platform::openssl
