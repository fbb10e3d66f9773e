// A Kerberos realm of its own for the sign-in tests: a KDC on a free
// loopback port with a database, configuration, credential cache and replay
// cache in a temporary folder, for an unprivileged user as well as root.
//
// The realm holds the user kAlice (with kAlicePassword), the user kBob with a
// client keytab, and the service principals HTTP/localhost, HTTP/127.0.0.1
// and WSMAN/localhost, whose keys are in the service keytab; AddService adds
// more (HTTP/localhost:PORT once a service's port is known). Its krb5.conf
// turns off DNS look-ups and host name canonicalisation, so that a name is
// used as given.
//
// Shared() starts one realm for the whole test binary, points this
// process's environment at it (KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME,
// KRB5RCACHEDIR), so that the library in this process and every program it
// starts use it, and stops its KDC by its process id at exit (and when this
// process dies, since the KDC is told to follow its parent).
//
// Thread safety: none; the tests' main thread uses it.
#ifndef STANDIN_TEST_REALM_H_
#define STANDIN_TEST_REALM_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status/status.h"

namespace standin {

class TestRealm {
 public:
  static constexpr const char* kRealm = "TARVIK.TEST";
  static constexpr const char* kAlice = "alice@TARVIK.TEST";
  static constexpr const char* kAlicePassword = "alice-pw-1";
  static constexpr const char* kBob = "bob@TARVIK.TEST";

  // The realm of this test binary, started on first use.
  static platform::Result<TestRealm*> Shared();
  // A realm of its own, stopped when destroyed; the environment is left
  // alone.
  static platform::Result<std::unique_ptr<TestRealm>> Start();

  TestRealm(const TestRealm&) = delete;
  TestRealm& operator=(const TestRealm&) = delete;
  ~TestRealm();

  const std::string& dir() const { return dir_; }
  const std::string& config() const { return config_path_; }
  std::string cache() const { return "FILE:" + dir_ + "/ccache"; }
  std::string service_keytab() const { return dir_ + "/service.keytab"; }
  std::string client_keytab() const { return dir_ + "/client.keytab"; }
  int kdc_port() const { return kdc_port_; }

  // The variables that point programs at this realm.
  std::vector<std::pair<std::string, std::optional<std::string>>> Environment() const;

  // Adds `principal` (e.g. "HTTP/localhost:5985") with random keys to the
  // service keytab.
  platform::Status AddService(const std::string& principal);
  // Runs kadmin.local with `query`.
  platform::Status Admin(const std::string& query);
  // kinit of `principal` with `password` into `cache` (default: cache()),
  // forwardable, for `lifetime` (kinit's -l; empty: the default).
  platform::Status Kinit(const std::string& principal, const std::string& password,
                         const std::string& cache = "", const std::string& lifetime = "");
  // Removes the default cache.
  void Kdestroy();

  // A krb5.conf like config() with `[libdefaults]` lines added (e.g.
  // "client_aware_channel_bindings = true") or the KDC at another port;
  // returns its path.
  platform::Result<std::string> WriteConfig(const std::string& name,
                                            const std::string& libdefaults, int kdc_port = 0);

 private:
  TestRealm() = default;
  platform::Status create();
  platform::Status run(std::vector<std::string> argv, const std::string& input = "");

  std::string dir_;
  std::string config_path_;
  pid_t kdc_pid_ = -1;
  int kdc_port_ = 0;
};

// A loopback TCP port that nothing listens on right now.
platform::Result<int> FreeLoopbackPort();

}  // namespace standin

#endif  // STANDIN_TEST_REALM_H_
