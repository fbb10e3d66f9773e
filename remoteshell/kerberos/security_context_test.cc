// The security context against a real KDC on loopback (standin/test_realm.h)
// and an acceptor in this process with the service keytab: both schemes,
// the three sources of credentials, channel bindings, delegation, the
// sealed layout both ways, and the errors a user sees.
#include "remoteshell/kerberos/security_context.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "remoteshell/kerberos/credentials.h"
#include "remoteshell/session/encrypted_body.h"
#include "standin/test_realm.h"

namespace remoteshell::kerberos {
namespace {

#include "remoteshell/kerberos/fuzz_context.inc"

using standin::TestRealm;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The static pointer is filled by the lambda on the first call only, so the tests of this process
// share one realm. Its cache and the environment variables set around it are shared too, which is
// why SetUp clears them and tests put changed variables back.
TestRealm& realm() {
  static TestRealm* realm = [] {
    platform::Result<TestRealm*> shared = TestRealm::Shared();
    EXPECT_TRUE(shared.ok()) << shared.message();
    return shared.ok() ? *shared : nullptr;
  }();
  return *realm;
}

// The service's side: accepts with the service keytab.
class Acceptor {
 public:
  // GSS-API finds the service key through KRB5_KTNAME when accept passes no credential, so the
  // variable must be set before the first accept. It holds for the whole process, not for this
  // object alone.
  explicit Acceptor(std::string bindings = "") : bindings_(std::move(bindings)) {
    setenv("KRB5_KTNAME", realm().service_keytab().c_str(), 1);
  }
  // The context and any delegated credential are handles owned here. Each is compared with its
  // null value first, since an acceptor that never accepted, or was given no ticket, holds none.
  ~Acceptor() {
    OM_uint32 minor = 0;
    if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    if (delegated_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &delegated_);
  }

  // The answering token, or an error text in *error.
  std::string accept(const std::string& token, std::string* error = nullptr) {
    // Zeroed address fields mean unspecified addresses, leaving the application data as the one
    // part that differs between bindings. The initiator's bindings are compared as a whole, so a
    // non-zero address here would break the match.
    gss_channel_bindings_struct bindings{};
    bindings.application_data = {bindings_.size(), bindings_.data()};
    gss_buffer_desc in{token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    OM_uint32 minor = 0;
    // GSS_C_NO_CREDENTIAL selects the default acceptor key from the keytab named in the
    // constructor. Empty bindings are passed as none at all, which differs from a bindings
    // structure with empty data.
    const OM_uint32 major = gss_accept_sec_context(
        &minor, &context_, GSS_C_NO_CREDENTIAL, &in,
        bindings_.empty() ? GSS_C_NO_CHANNEL_BINDINGS : &bindings, &client, nullptr, &out,
        &flags_, nullptr, &delegated_);
    // A refused token gives an empty answer, and callers that expect refusal look at `error`. The
    // output buffer is released here as well because the library may fill it even when it fails.
    if (GSS_ERROR(major)) {
      gss_release_buffer(&minor, &out);  // an error token
      if (error != nullptr) *error = "acceptor failed: " + std::to_string(minor);
      return "";
    }
    // One token from the client must be enough: a result asking for another round would fail here,
    // matching Complete, which takes a single answer.
    EXPECT_EQ(major, static_cast<OM_uint32>(GSS_S_COMPLETE));
    gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
    gss_display_name(&minor, client, &name, nullptr);
    // Copied by length, because a GSS buffer carries its size and is not relied on to end in a
    // zero byte. The name, a principal such as the one given to Kinit, is what tests compare to
    // learn whose credentials were used.
    client_.assign(static_cast<char*>(name.value), name.length);
    gss_release_buffer(&minor, &name);
    gss_release_name(&minor, &client);
    std::string answer(static_cast<char*>(out.value), out.length);
    gss_release_buffer(&minor, &out);
    return answer;
  }

  // Unwraps header + data as one token.
  std::string unwrap(std::string_view token) {
    // gss_unwrap wants one contiguous token. Header followed directly by data is one, because
    // without a trailer the checksum bytes have been rotated into the header.
    gss_buffer_desc in{token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 minor = 0;
    int sealed = 0;
    EXPECT_EQ(gss_unwrap(&minor, context_, &in, &out, &sealed, nullptr),
              static_cast<OM_uint32>(GSS_S_COMPLETE));
    // A token may be signed without being encrypted and still unwrap, so the confidentiality state
    // is checked apart from the result code.
    EXPECT_EQ(sealed, 1);
    std::string plain(static_cast<char*>(out.value), out.length);
    gss_release_buffer(&minor, &out);
    return plain;
  }

  // Seals `message` as a host does: header, data, padding, no trailer.
  std::pair<std::string, std::string> wrap(std::string message) {
    // Only the header and padding are allocated by the library; the data entry points into
    // `message`, which is encrypted in place. That is why `message` is taken by value and why it
    // comes back as ciphertext of the same length.
    gss_iov_buffer_desc iov[3] = {};
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    iov[1].buffer = {message.size(), message.data()};
    iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    OM_uint32 minor = 0;
    EXPECT_EQ(gss_wrap_iov(&minor, context_, 1, GSS_C_QOP_DEFAULT, nullptr, iov, 3),
              static_cast<OM_uint32>(GSS_S_COMPLETE));
    // The WinRM layout has no place for padding, so a cipher that needed some could not be framed.
    // The AES types used here need none.
    EXPECT_EQ(iov[2].buffer.length, 0u);
    std::string header(static_cast<char*>(iov[0].buffer.value), iov[0].buffer.length);
    // Frees the entries the library allocated. The data entry lacks the allocation flag, so the
    // string's own memory is left alone, and the header has already been copied out.
    gss_release_iov_buffer(&minor, iov, 3);
    return {header, message};
  }

  const std::string& client() const { return client_; }
  // The handle is set by gss_accept_sec_context only when the client forwarded a ticket, so its
  // presence is the evidence of delegation.
  bool delegated() const { return delegated_ != GSS_C_NO_CREDENTIAL; }

 private:
  std::string bindings_;
  // Created by the first accept and then used by wrap and unwrap, so accept must succeed before
  // either. It also holds the sequence numbers, so one acceptor serves one client context.
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  gss_cred_id_t delegated_ = GSS_C_NO_CREDENTIAL;
  OM_uint32 flags_ = 0;
  // Empty until a token has been accepted, so a failed sign-in cannot match an expected principal.
  std::string client_;
};

// Builds the answer a host would send from the two parts wrap returns. FrameEncrypted lays out the
// body around a signature of the given size, and the real header is then written over that place;
// equal lengths keep the later offsets and the length field right.
std::string frame(Scheme scheme, const std::string& header, const std::string& data) {
  session::EncryptedBody body =
      session::FrameEncrypted(data, header.size(), SchemeProtocol(scheme));
  body.bytes.replace(body.signature_offset, header.size(), header);
  return body.bytes;
}

// Copies four bytes in the host's byte order; memcpy is used because the field may lie at any
// alignment. The caller must make sure that `at` + 4 is within the bytes.
uint32_t get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

class SecurityContextTest : public ::testing::Test {
 protected:
  // Removes both passwordless sources of credentials, the client keytab and the ticket cache, so
  // that a test succeeds only with what it sets up itself and not with tickets left by an earlier
  // one.
  void SetUp() override {
    ASSERT_NE(&realm(), nullptr);
    unsetenv("KRB5_CLIENT_KTNAME");
    realm().Kdestroy();
  }

  // Keeps alive what the context borrows. Members are destroyed in reverse order, so the context
  // goes before the service name and credentials it points to; it must stay declared last.
  struct Signed {
    std::unique_ptr<Credentials> credentials;
    std::unique_ptr<ServiceName> service;
    std::unique_ptr<SecurityContext> context;
  };
  // Signs in to `spn` and completes the context with `acceptor`.
  Signed signIn(Acceptor& acceptor, Scheme scheme, const std::string& username = "",
                const std::string& password = "", const std::string& bindings = "",
                bool delegate = false, const std::string& spn = "") {
    Signed out;
    auto credentials = Credentials::Acquire(username, password);
    EXPECT_TRUE(credentials.ok()) << credentials.message();
    // A failed step returns with `context` still null. The expectation has already recorded the
    // failure, and callers check the pointer before using the context.
    if (!credentials.ok()) return out;
    out.credentials = std::move(*credentials);
    auto service = ServiceName::New(spn, "localhost");
    EXPECT_TRUE(service.ok()) << service.message();
    out.service = std::move(*service);
    // The raw pointers stay valid when `out` is returned, because moving a unique_ptr leaves the
    // object it owns at the same address.
    ContextRequest request{out.credentials.get(), out.service.get(), scheme, delegate, bindings};
    std::string token;
    auto context = SecurityContext::Initiate(request, &token);
    EXPECT_TRUE(context.ok()) << context.message();
    if (!context.ok()) return out;
    out.context = std::move(*context);
    std::string error;
    // The whole handshake is one round trip: the token from Initiate goes to the acceptor, and its
    // answer goes to Complete, after which both sides can seal.
    const std::string answer = acceptor.accept(token, &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(out.context->Complete(answer).ok());
    return out;
  }
};

TEST_F(SecurityContextTest, BothSchemesSealBothWaysInTheWinRMLayout) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  for (Scheme scheme : {Scheme::kNegotiate, Scheme::kKerberos}) {
    SCOPED_TRACE(std::string(SchemeName(scheme)));
    Acceptor acceptor;
    Signed session = signIn(acceptor, scheme);
    ASSERT_NE(session.context, nullptr);
    EXPECT_EQ(acceptor.client(), TestRealm::kAlice);

    // Several messages each way: the sequence numbers advance on both sides.
    for (const std::string& message : {std::string("<s:Envelope/>"), std::string(70000, 'x'),
                                      std::string()}) {
      auto body = session.context->SealBody(message);
      ASSERT_TRUE(body.ok()) << body.message();
      // The signature length is left open so that the parser takes it from the body's own length
      // field, as for an answer whose cipher is not known beforehand.
      auto parts = session::ParseEncrypted(*body, session::kAnySignatureSize);
      ASSERT_TRUE(parts.ok()) << parts.message();
      EXPECT_THAT(*body, HasSubstr("\tContent-Type: " + std::string(SchemeProtocol(scheme)) +
                                   "\r\n"));
      EXPECT_EQ(parts->message_size, message.size());
      // The length field is the four bytes just before the signature, hence the signature's offset
      // less 4. The comparison in host order fits a little-endian machine.
      EXPECT_EQ(get32(*body, parts->message_offset - parts->signature.size() - 4),
                parts->signature.size());
      // The parts add up as 16 for the token header, 16 for the confounder, 16 for the encrypted
      // header copy and 12 for the truncated HMAC-SHA1: 60.
      EXPECT_EQ(parts->signature.size(), 60u);  // AES: header, confounder, header copy, HMAC
      // The view starts at the signature and runs through the message with nothing between them,
      // which is the contiguous token that unwrap requires. The empty message shows that a token
      // with no data at all still works.
      EXPECT_EQ(acceptor.unwrap(
                    std::string_view(*body).substr(parts->message_offset - parts->signature.size(),
                                                   parts->signature.size() + parts->message_size)),
                message);

      auto [header, data] = acceptor.wrap(message + " answered");
      std::string answer = frame(scheme, header, data);
      std::string type;
      ASSERT_TRUE(session.context->UnsealBody(&answer, &type).ok());
      EXPECT_EQ(answer, message + " answered");
      EXPECT_EQ(type, "application/soap+xml;charset=UTF-8");
    }
  }
}

// A client that prefers AES256 with HMAC-SHA384 gets an acceptor subkey of
// that type: token headers of 72 bytes, not the 60 of the SHA-1 types.
TEST_F(SecurityContextTest, AnotherCipherGivesAnotherHeaderLength) {
  // Listing the SHA-384 type first makes it the preferred one while the SHA-1 type stays permitted
  // for keys that have no other.
  auto config = realm().WriteConfig(
      "sha384.conf", "  permitted_enctypes = aes256-cts-hmac-sha384-192 aes256-cts-hmac-sha1-96\n");
  ASSERT_TRUE(config.ok());
  // Must precede both Kinit and the sign-in, since the Kerberos library reads its configuration
  // when these start. It is put back once the context exists, which keeps its negotiated key.
  setenv("KRB5_CONFIG", config->c_str(), 1);
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  Acceptor acceptor;
  Signed session = signIn(acceptor, Scheme::kKerberos);
  setenv("KRB5_CONFIG", realm().config().c_str(), 1);
  ASSERT_NE(session.context, nullptr);
  // Only the HMAC differs from the usual 60: 16 + 16 + 16 + 24 = 72. A header length fixed at 60
  // would split the token in the wrong place.
  EXPECT_EQ(session.context->signature_size(), 72u);  // a 24-byte HMAC-SHA384-192
  auto body = session.context->SealBody("<s:Envelope/>");
  ASSERT_TRUE(body.ok());
  auto parts = session::ParseEncrypted(*body, session::kAnySignatureSize);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts->signature.size(), 72u);
  auto [header, data] = acceptor.wrap("<s:Envelope>answer</s:Envelope>");
  EXPECT_EQ(header.size(), 72u);
  std::string answer = frame(Scheme::kKerberos, header, data);
  ASSERT_TRUE(session.context->UnsealBody(&answer).ok());
  EXPECT_EQ(answer, "<s:Envelope>answer</s:Envelope>");
}

TEST_F(SecurityContextTest, CredentialsFromCacheKeytabAndPassword) {
  struct Case {
    const char* name;
    std::string username, password, expected;
  };
  const Case cases[] = {
      {"cache, default principal", "", "", TestRealm::kAlice},
      {"cache, principal named", TestRealm::kAlice, "", TestRealm::kAlice},
      {"client keytab", TestRealm::kBob, "", TestRealm::kBob},
      {"password", TestRealm::kAlice, TestRealm::kAlicePassword, TestRealm::kAlice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the cache before each case, so tickets from the case before cannot stand in for the
    // source being tested.
    realm().Kdestroy();
    // The case's name drives its setup: a name starting with "cache" gets tickets from Kinit, and
    // the exact name "client keytab" gets the keytab variable. Renaming a case therefore changes
    // what it tests.
    if (std::string(c.name).starts_with("cache")) {
      ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
    }
    if (std::string(c.name) == "client keytab") {
      setenv("KRB5_CLIENT_KTNAME", realm().client_keytab().c_str(), 1);
    }
    Acceptor acceptor;
    Signed session = signIn(acceptor, Scheme::kNegotiate, c.username, c.password);
    EXPECT_NE(session.context, nullptr);
    EXPECT_EQ(acceptor.client(), c.expected);
    unsetenv("KRB5_CLIENT_KTNAME");
  }
  // A password logon never writes the user's cache.
  struct stat info;
  // This looks at what the last case left, so the password case must stay last: the loop destroyed
  // the cache before it and ran no Kinit for it, and a cache file found now would have come from
  // the logon.
  EXPECT_NE(stat((realm().dir() + "/ccache").c_str(), &info), 0);
}

TEST_F(SecurityContextTest, AUserNamePicksItsCacheFromACollection) {
  ASSERT_TRUE(realm().Admin("addprinc -pw carol-pw-1 carol@TARVIK.TEST\n").ok());
  // A DIR collection holds one cache per principal in files whose names start with "tkt"; the
  // double colon in the Kinit calls names one such file, while the single colon below names the
  // whole directory.
  const std::string collection = realm().dir() + "/collection";
  ASSERT_EQ(mkdir(collection.c_str(), 0700), 0);
  ASSERT_TRUE(
      realm()
          .Kinit(TestRealm::kAlice, TestRealm::kAlicePassword, "DIR::" + collection + "/tktalice")
          .ok());
  ASSERT_TRUE(
      realm().Kinit("carol@TARVIK.TEST", "carol-pw-1", "DIR::" + collection + "/tktcarol").ok());
  setenv("KRB5CCNAME", ("DIR:" + collection).c_str(), 1);
  // A collection has at most one default cache, so at least one of the two users can be found only
  // by searching for the name.
  for (const char* user : {"carol@TARVIK.TEST", TestRealm::kAlice}) {
    SCOPED_TRACE(user);
    Acceptor acceptor;
    EXPECT_NE(signIn(acceptor, Scheme::kNegotiate, user).context, nullptr);
    EXPECT_EQ(acceptor.client(), user);
  }
  setenv("KRB5CCNAME", realm().cache().c_str(), 1);
}

TEST_F(SecurityContextTest, ServicePrincipalForms) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  ASSERT_TRUE(realm().AddService("HTTP/localhost:5985").ok());
  // An empty name takes the default built from the host, HTTP/localhost. The others vary the
  // service class, add a port and give the realm explicitly.
  for (const char* spn : {"", "WSMAN/localhost", "HTTP/localhost:5985",
                          "HTTP/127.0.0.1@TARVIK.TEST"}) {
    SCOPED_TRACE(spn);
    Acceptor acceptor;
    EXPECT_NE(signIn(acceptor, Scheme::kKerberos, "", "", "", false, spn).context, nullptr);
  }
  // In turn: no slash, an at sign in place of the slash, no service, no host, no host before a
  // realm, and a realm sign with nothing after it. Each is refused while parsing, before any KDC
  // is asked.
  for (const char* spn : {"HTTP", "HTTP@localhost", "/localhost", "HTTP/", "HTTP/@TARVIK.TEST",
                          "HTTP/localhost@"}) {
    auto name = ServiceName::New(spn, "localhost");
    ASSERT_FALSE(name.ok()) << spn;
    EXPECT_EQ(name.message(), std::string("-spn ") + spn +
                                  ": give the service principal as service/host[:port][@REALM]");
  }
}

TEST_F(SecurityContextTest, ChannelBindingsMustMatchTheAcceptors) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  const std::string bindings = "tls-server-end-point:" + std::string(32, '\x5a');
  {
    Acceptor acceptor(bindings);
    EXPECT_NE(signIn(acceptor, Scheme::kNegotiate, "", "", bindings).context, nullptr);
  }
  // Built by hand rather than through signIn, which expects the acceptor to agree.
  auto credentials = Credentials::Acquire("", "");
  ASSERT_TRUE(credentials.ok());
  auto service = ServiceName::New("", "localhost");
  ASSERT_TRUE(service.ok());
  ContextRequest request{credentials->get(), service->get(), Scheme::kNegotiate, false,
                         "tls-server-end-point:" + std::string(32, '\x11')};
  std::string token;
  auto context = SecurityContext::Initiate(request, &token);
  // Initiate still succeeds with the wrong bindings: the client sends only a checksum of them
  // inside its token, so the mismatch first shows when the acceptor compares it with its own.
  ASSERT_TRUE(context.ok());
  Acceptor acceptor(bindings);
  std::string error;
  EXPECT_EQ(acceptor.accept(token, &error), "");
  EXPECT_THAT(error, StartsWith("acceptor failed"));
}

TEST_F(SecurityContextTest, DelegatesOnlyWhenAsked) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  for (bool delegate : {false, true}) {
    Acceptor acceptor;
    Signed session = signIn(acceptor, Scheme::kNegotiate, "", "", "", delegate);
    ASSERT_NE(session.context, nullptr);
    // The first pass matters as much as the second: it shows that no ticket is forwarded unasked,
    // although the same cache is used for both.
    EXPECT_EQ(acceptor.delegated(), delegate);
  }
}

TEST_F(SecurityContextTest, MutualAuthenticationMustComplete) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  auto credentials = Credentials::Acquire("", "");
  ASSERT_TRUE(credentials.ok());
  auto service = ServiceName::New("", "localhost");
  ASSERT_TRUE(service.ok());
  for (Scheme scheme : {Scheme::kNegotiate, Scheme::kKerberos}) {
    // Three answers that cannot complete the context: nothing, a short binary token and a long run
    // of text. The explicit length 5 keeps the final zero byte, which would otherwise end the
    // string at 4.
    for (const std::string& answer : {std::string(), std::string("\x60\x03\x06\x01\x00", 5),
                                      std::string(3000, 'A')}) {
      // A new context for each answer, since a failed Complete may leave the old one unusable; the
      // credentials and service name are only borrowed and can be used again.
      ContextRequest request{credentials->get(), service->get(), scheme, false, ""};
      std::string token;
      auto context = SecurityContext::Initiate(request, &token);
      ASSERT_TRUE(context.ok());
      platform::Status completed = (*context)->Complete(answer);
      EXPECT_THAT(completed.message(),
                  StartsWith("Kerberos: mutual authentication with HTTP/localhost failed: "));
      // Sealing must stay refused after the failure, or a message could go to a service that never
      // proved its identity.
      EXPECT_FALSE((*context)->SealBody("x").ok());
    }
  }
}

TEST_F(SecurityContextTest, HostileSealedAnswers) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword).ok());
  Acceptor acceptor;
  Signed session = signIn(acceptor, Scheme::kKerberos);
  ASSERT_NE(session.context, nullptr);
  auto [header, data] = acceptor.wrap("<s:Envelope>secret</s:Envelope>");
  const std::string good = frame(Scheme::kKerberos, header, data);
  // Finds the ciphertext in the framed body; the edits below count back from it. The header ends
  // here, and the length field begins header.size() + 4 bytes earlier.
  const size_t data_at = good.find(data);

  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  std::string tampered = good;
  // One flipped bit in the ciphertext leaves the framing intact, so this case gets as far as the
  // unwrapping and fails on the checksum. The others must be stopped by the parser.
  tampered[data_at + 3] ^= 1;
  std::string long_header = good;  // the length field says more than the part holds
  // Only the lowest byte of the little-endian field changes, making 127 out of 60. Header and data
  // together are 60 + 31 = 91 bytes, so the claimed header runs past them.
  long_header[data_at - header.size() - 4] = '\x7f';
  std::string huge_header = good;
  // The largest 32-bit value, 4294967295, checks that adding to the length or comparing it does
  // not wrap round and let it pass.
  huge_header.replace(data_at - header.size() - 4, 4, "\xff\xff\xff\xff");
  std::string short_header = good;
  // With 16 instead of 60 the header fits, but the remaining 44 + 31 = 75 bytes no longer agree
  // with the 31 declared as the original length.
  short_header[data_at - header.size() - 4] = 16;
  std::string too_long = good;  // OriginalContent beyond the body
  // Skips the 7 characters of "Length=" and replaces two digits, those of the 31-byte message. A
  // message of 100 bytes or more would need a longer replacement.
  too_long.replace(too_long.find("Length=") + 7, 2, "99999");
  // Keeps five bytes of data and drops the rest along with the closing boundary, like a connection
  // closed in the middle of an answer.
  std::string cut = good.substr(0, data_at + 5);
  const Case cases[] = {
      {"tampered", tampered, "Kerberos: a sealed answer that does not verify: "},
      {"header longer than the part", long_header, "Kerberos: a sealed answer with broken framing"},
      {"huge header", huge_header, "Kerberos: a sealed answer with broken framing"},
      {"shorter header", short_header, "Kerberos: a sealed answer with broken framing"},
      {"length beyond the body", too_long, "Kerberos: a sealed answer with broken framing"},
      {"cut short", cut, "Kerberos: a sealed answer with broken framing"},
      {"not multipart", "<s:Envelope/>", "Kerberos: a sealed answer with broken framing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // UnsealBody rewrites its argument, so it works on a copy of the constant case.
    std::string body = c.body;
    platform::Status unsealed = session.context->UnsealBody(&body);
    EXPECT_THAT(unsealed.message(), StartsWith(c.error));
  }
}

TEST_F(SecurityContextTest, SignInErrorsSayWhatToDo) {
  // Points the realm's configuration at a loopback port that was free when chosen, so connections
  // to the KDC are refused at once instead of timing out.
  auto unreachable = realm().WriteConfig("unreachable.conf", "", *standin::FreeLoopbackPort());
  ASSERT_TRUE(unreachable.ok());
  struct Case {
    const char* name;
    std::string username, password, spn, config;
    const char* error;
  };
  // The expected texts are prefixes, because what follows the last colon comes from the Kerberos
  // library. The first case relies on SetUp having destroyed the cache.
  const Case cases[] = {
      {"no cache", "", "", "", "",
       "Kerberos: no valid ticket for the default principal (run kinit, or give -username and "
       "-password): "},
      {"wrong password", TestRealm::kAlice, "Wr0ng-Pw", "", "",
       "Kerberos: wrong password for alice@TARVIK.TEST: "},
      {"unknown user", "nobody@TARVIK.TEST", "pw", "", "",
       "Kerberos: the KDC does not know the user nobody@TARVIK.TEST: "},
      {"unknown realm", "alice@NOWHERE.TEST", "pw", "", "",
       "Kerberos: no KDC is known for the realm of alice@NOWHERE.TEST (unknown realm): "},
      {"KDC unreachable", TestRealm::kAlice, TestRealm::kAlicePassword, "", *unreachable,
       "Kerberos: no KDC of the realm of alice@TARVIK.TEST answers: "},
      {"unknown service", TestRealm::kAlice, TestRealm::kAlicePassword, "HTTP/web01.nowhere", "",
       "Kerberos: the KDC does not know the service principal HTTP/web01.nowhere (give the "
       "host's name, not its address, or -spn): "},
      {"domain name", "CORP\\alice", "", "", "",
       "Kerberos: \"CORP\\alice\" is not a Kerberos name: give the user as user@REALM (e.g. "
       "alice@CORP.EXAMPLE)"},
      {"password without a name", "", "pw", "", "",
       "Kerberos: a password needs the user's name: give -username user@REALM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.config.empty()) setenv("KRB5_CONFIG", c.config.c_str(), 1);
    platform::Status failed;
    auto credentials = Credentials::Acquire(c.username, c.password);
    // Either step may report the error: some logons fail when the credentials are acquired, others
    // only when Initiate asks for a service ticket. The user should see the same kind of message
    // both ways, so both end up in `failed`.
    if (!credentials.ok()) {
      failed = credentials.status();
    } else {
      auto service = ServiceName::New(c.spn, "localhost");
      ASSERT_TRUE(service.ok());
      ContextRequest request{credentials->get(), service->get(), Scheme::kNegotiate, false, ""};
      std::string token;
      auto context = SecurityContext::Initiate(request, &token);
      ASSERT_FALSE(context.ok());
      failed = context.status();
    }
    // Restored before the message is checked, so the next case begins with the working
    // configuration even when an expectation fails.
    setenv("KRB5_CONFIG", realm().config().c_str(), 1);
    EXPECT_THAT(failed.message(), StartsWith(c.error));
    EXPECT_EQ(failed.message().find('\n'), std::string::npos);
    // An empty password is left out because find("") returns 0, which would fail the check for any
    // message.
    if (!c.password.empty()) {
      EXPECT_EQ(failed.message().find(c.password), std::string::npos);
    }
  }
}

TEST_F(SecurityContextTest, AnExpiredTicketSaysRunKinit) {
  ASSERT_TRUE(realm().Kinit(TestRealm::kAlice, TestRealm::kAlicePassword, "", "1s").ok());
  // Outlasts the one-second ticket, so the cache still exists but holds nothing valid; this
  // differs from the case with no cache at all.
  sleep(2);
  platform::Status failed;
  auto credentials = Credentials::Acquire("", "");
  // Expiry may be noticed while acquiring or only at the first token, so the test accepts the
  // error from either and checks just the wording.
  if (!credentials.ok()) {
    failed = credentials.status();
  } else {
    auto service = ServiceName::New("", "localhost");
    ASSERT_TRUE(service.ok());
    std::string token;
    auto context = SecurityContext::Initiate(
        {credentials->get(), service->get(), Scheme::kNegotiate, false, ""}, &token);
    ASSERT_FALSE(context.ok());
    failed = context.status();
  }
  EXPECT_THAT(failed.message(), ::testing::ContainsRegex("^Kerberos: .*\\(run kinit"));
}

// The unsealing fuzzer's fixed contexts still open its first seeds (they
// would not once expired, and the fuzzer would then find nothing).
TEST(FuzzContextTest, ImportedContextsUnsealTheirSeeds) {
  struct Case {
    Scheme scheme;
    std::string_view exported;
    const char* seed;
  };
  // The exported contexts are binary, so their lengths come from sizeof; building a view from the
  // pointer alone would stop at the first zero byte.
  const Case cases[] = {
      {Scheme::kNegotiate,
       std::string_view(reinterpret_cast<const char*>(kNegotiateContext), sizeof kNegotiateContext),
       "negotiate-0"},
      {Scheme::kKerberos,
       std::string_view(reinterpret_cast<const char*>(kKerberosContext), sizeof kKerberosContext),
       "kerberos-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    // Read from the source tree, where the fuzzer's seeds are kept. A seed that could not be
    // opened would leave the body empty and fail at the unsealing below.
    std::ifstream in(std::string(SOURCE_DIR) + "/remoteshell/kerberos/fuzz/kerberos_unseal_fuzz/" +
                     c.seed);
    std::stringstream seed;
    seed << in.rdbuf();
    // Each seed gets a freshly imported context, so its sequence number is checked against the
    // exported state, as the fuzzer does for each input.
    auto context = SecurityContext::Import(c.exported, c.scheme);
    ASSERT_TRUE(context.ok()) << context.message();
    std::string body = seed.str();
    platform::Status unsealed = (*context)->UnsealBody(&body);
    ASSERT_TRUE(unsealed.ok()) << unsealed.message();
    EXPECT_EQ(body, "<s:Envelope/>");
  }
}

}  // namespace
}  // namespace remoteshell::kerberos
