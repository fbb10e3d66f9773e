// What the cipher itself costs: the CPU time that MIT Kerberos' GSSAPI
// takes to unwrap (decrypt and verify) BYTES of sealed messages of SIZE
// bytes each, as a host seals them (header, data, padding; no trailer),
// in a context of the realm the environment names (KRB5_CONFIG, KRB5CCNAME
// with a ticket, KRB5_KTNAME with the service's keys for HTTP/localhost).
// remoteshell/run_bench.sh sets that up and compares it with what sealing
// adds to a whole run.
//
//   kerberos_cipher_cost BYTES [SIZE]   prints "cpu SECONDS bytes N"
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remoteshell/kerberos/credentials.h"
#include "remoteshell/kerberos/security_context.h"

namespace {

double cpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "kerberos_cipher_cost: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace remoteshell::kerberos;
  if (argc < 2) return fail("usage: kerberos_cipher_cost BYTES [SIZE]");
  const size_t total = std::strtoull(argv[1], nullptr, 10);
  const size_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 132000;

  auto credentials = Credentials::Acquire("", "");
  if (!credentials.ok()) return fail(credentials.message());
  auto service = ServiceName::New("", "localhost");
  if (!service.ok()) return fail(service.message());
  std::string token;
  auto client = SecurityContext::Initiate(
      {credentials->get(), service->get(), Scheme::kNegotiate, false, ""}, &token);
  if (!client.ok()) return fail(client.message());
  OM_uint32 minor = 0;
  gss_ctx_id_t acceptor = GSS_C_NO_CONTEXT;
  gss_buffer_desc in{token.size(), token.data()};
  gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
  if (gss_accept_sec_context(&minor, &acceptor, GSS_C_NO_CREDENTIAL, &in,
                             GSS_C_NO_CHANNEL_BINDINGS, nullptr, nullptr, &out, nullptr, nullptr,
                             nullptr) != GSS_S_COMPLETE) {
    return fail("the acceptor refused the token");
  }
  platform::Status completed =
      (*client)->Complete(std::string(static_cast<char*>(out.value), out.length));
  gss_release_buffer(&minor, &out);
  if (!completed.ok()) return fail(completed.message());
  auto exported = (*client)->Export();
  if (!exported.ok()) return fail(exported.message());
  gss_ctx_id_t initiator = GSS_C_NO_CONTEXT;
  gss_buffer_desc exported_buffer{exported->size(), exported->data()};
  if (gss_import_sec_context(&minor, &exported_buffer, &initiator) != GSS_S_COMPLETE) {
    return fail("cannot import the context");
  }

  std::string message(size, 'x');
  std::vector<char> sealed;
  double cpu = 0;
  size_t done = 0;
  while (done < total) {
    gss_iov_buffer_desc iov[3] = {};
    iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    std::string data = message;
    iov[1].buffer = {data.size(), data.data()};
    iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING | GSS_IOV_BUFFER_FLAG_ALLOCATE;
    if (gss_wrap_iov(&minor, acceptor, 1, GSS_C_QOP_DEFAULT, nullptr, iov, 3) != GSS_S_COMPLETE) {
      return fail("wrap failed");
    }
    sealed.assign(static_cast<char*>(iov[0].buffer.value),
                  static_cast<char*>(iov[0].buffer.value) + iov[0].buffer.length);
    sealed.insert(sealed.end(), data.begin(), data.end());
    gss_release_iov_buffer(&minor, iov, 3);

    gss_iov_buffer_desc unwrap[2] = {};
    unwrap[0].type = GSS_IOV_BUFFER_TYPE_STREAM;
    unwrap[0].buffer = {sealed.size(), sealed.data()};
    unwrap[1].type = GSS_IOV_BUFFER_TYPE_DATA;
    const double start = cpuSeconds();
    const OM_uint32 major = gss_unwrap_iov(&minor, initiator, nullptr, nullptr, unwrap, 2);
    cpu += cpuSeconds() - start;
    if (major != GSS_S_COMPLETE) return fail("unwrap failed");
    done += sealed.size();
  }
  std::printf("cpu %.3f bytes %zu\n", cpu, done);
  gss_delete_sec_context(&minor, &initiator, GSS_C_NO_BUFFER);
  gss_delete_sec_context(&minor, &acceptor, GSS_C_NO_BUFFER);
  return 0;
}
