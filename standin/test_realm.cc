#include "standin/test_realm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/testing/process.h"

namespace standin {
namespace {

using platform::Result;
using platform::Status;

Status writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return Status::Errorf("cannot write %s", path.c_str());
  return platform::OkStatus();
}

std::string krb5Conf(int port, const std::string& libdefaults) {
  const std::string kdc = "127.0.0.1:" + std::to_string(port);
  return std::string("[libdefaults]\n") + "  default_realm = " + TestRealm::kRealm + "\n" +
         "  dns_lookup_kdc = false\n"
         "  dns_lookup_realm = false\n"
         "  dns_canonicalize_hostname = false\n"
         "  rdns = false\n"
         "  udp_preference_limit = 1\n"
         "  forwardable = true\n"
         "  kdc_timesync = 0\n" +
         libdefaults + "\n[realms]\n  " + TestRealm::kRealm + " = {\n    kdc = " + kdc +
         "\n  }\n[domain_realm]\n  localhost = " + TestRealm::kRealm +
         "\n  127.0.0.1 = " + TestRealm::kRealm + "\n";
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

Result<int> FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Status::Errorf("socket: %s", strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return Status::Errorf("bind: %s", strerror(errno));
  }
  close(fd);
  return static_cast<int>(ntohs(address.sin_port));
}

Result<TestRealm*> TestRealm::Shared() {
  static Result<std::unique_ptr<TestRealm>>* realm = nullptr;
  if (realm == nullptr) {
    realm = new Result<std::unique_ptr<TestRealm>>(Start());
    if (realm->ok()) {
      for (const auto& [name, value] : (**realm)->Environment()) {
        setenv(name.c_str(), value->c_str(), 1);
      }
      // Stopped at exit, after the tests.
      std::atexit([] { realm->value().reset(); });
    }
  }
  if (!realm->ok()) return realm->status();
  return realm->value().get();
}

Result<std::unique_ptr<TestRealm>> TestRealm::Start() {
  std::unique_ptr<TestRealm> realm(new TestRealm());
  char dir[] = "/tmp/tarvik-realm-XXXXXX";
  if (mkdtemp(dir) == nullptr) return Status::Errorf("mkdtemp: %s", strerror(errno));
  realm->dir_ = dir;
  RETURN_IF_ERROR(realm->create());
  return realm;
}

std::vector<std::pair<std::string, std::optional<std::string>>> TestRealm::Environment() const {
  return {{"KRB5_CONFIG", config_path_},
          {"KRB5_KDC_PROFILE", dir_ + "/kdc.conf"},
          {"KRB5CCNAME", cache()},
          {"KRB5RCACHEDIR", dir_}};
}

Status TestRealm::run(std::vector<std::string> argv, const std::string& input) {
  platform::testing::ProcessOptions options;
  options.argv = std::move(argv);
  options.env = Environment();
  options.stdin_mode = platform::testing::StdinMode::kBytes;
  options.stdin_bytes = input;
  const platform::testing::ProcessResult result = platform::testing::RunProcess(options);
  if (result.exit_status != 0) {
    return Status::Errorf("%s failed (status %d): %s%s", options.argv[0].c_str(),
                          result.exit_status, result.out.c_str(), result.err.c_str());
  }
  // kadmin.local reports a failed query on its output and still exits 0.
  for (const char* failure : {"does not exist", "while "}) {
    if (result.err.find(failure) != std::string::npos) {
      return Status::Errorf("%s: %s", options.argv[0].c_str(), result.err.c_str());
    }
  }
  return platform::OkStatus();
}

Status TestRealm::create() {
  Result<int> port = FreeLoopbackPort();
  if (!port.ok()) return port.status();
  kdc_port_ = *port;
  config_path_ = dir_ + "/krb5.conf";
  RETURN_IF_ERROR(writeFile(config_path_, krb5Conf(kdc_port_, "")));
  const std::string listen = "127.0.0.1:" + std::to_string(kdc_port_);
  RETURN_IF_ERROR(writeFile(dir_ + "/kdc.conf",
                            "[kdcdefaults]\n  kdc_listen = " + listen + "\n  kdc_tcp_listen = " +
                                listen + "\n[realms]\n  " + kRealm + " = {\n    database_name = " +
                                dir_ + "/principal\n    key_stash_file = " + dir_ +
                                "/stash\n    acl_file = " + dir_ +
                                "/kadm5.acl\n  }\n[logging]\n  kdc = FILE:" + dir_ + "/kdc.log\n"));
  RETURN_IF_ERROR(writeFile(dir_ + "/kadm5.acl", ""));
  RETURN_IF_ERROR(
      run({"/usr/sbin/kdb5_util", "-r", kRealm, "create", "-s", "-P", "master-pw-for-tests"}));
  RETURN_IF_ERROR(Admin(std::string("addprinc -pw ") + kAlicePassword + " " + kAlice + "\n" +
                        "addprinc -randkey " + kBob + "\n" + "ktadd -k " + client_keytab() + " " +
                        kBob + "\n" + "addprinc -randkey HTTP/localhost\n" +
                        "addprinc -randkey HTTP/127.0.0.1\n" +
                        "addprinc -randkey WSMAN/localhost\n" + "ktadd -k " + service_keytab() +
                        " HTTP/localhost HTTP/127.0.0.1 " + "WSMAN/localhost\n"));

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return Status::Errorf("fork: %s", strerror(errno));
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    for (const auto& [name, value] : Environment()) setenv(name.c_str(), value->c_str(), 1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl("/usr/sbin/krb5kdc", "krb5kdc", "-n", "-r", kRealm, static_cast<char*>(nullptr));
    _exit(127);
  }
  kdc_pid_ = pid;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(kdc_port_)) {
    int status = 0;
    if (waitpid(kdc_pid_, &status, WNOHANG) == kdc_pid_) {
      kdc_pid_ = -1;
      return Status::Error("krb5kdc ended at start; see " + dir_ + "/kdc.log");
    }
    if (std::chrono::steady_clock::now() > until) return Status::Error("krb5kdc does not listen");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return platform::OkStatus();
}

TestRealm::~TestRealm() {
  if (kdc_pid_ > 0) {
    kill(kdc_pid_, SIGTERM);
    int status = 0;
    waitpid(kdc_pid_, &status, 0);
  }
  if (!dir_.empty()) {
    platform::testing::ProcessOptions options;
    options.argv = {"/bin/rm", "-rf", dir_};
    platform::testing::RunProcess(options);
  }
}

Status TestRealm::Admin(const std::string& query) {
  return run({"/usr/sbin/kadmin.local", "-r", kRealm}, query);
}

Status TestRealm::AddService(const std::string& principal) {
  return Admin("addprinc -randkey " + principal + "\nktadd -k " + service_keytab() + " " +
               principal + "\n");
}

Status TestRealm::Kinit(const std::string& principal, const std::string& password,
                        const std::string& cache, const std::string& lifetime) {
  std::vector<std::string> argv = {"/usr/bin/kinit", "-f", "-c",
                                   cache.empty() ? this->cache() : cache};
  if (!lifetime.empty()) argv.insert(argv.end(), {"-l", lifetime});
  argv.push_back(principal);
  return run(std::move(argv), password + "\n");
}

void TestRealm::Kdestroy() { unlink((dir_ + "/ccache").c_str()); }

Result<std::string> TestRealm::WriteConfig(const std::string& name, const std::string& libdefaults,
                                           int kdc_port) {
  const std::string path = dir_ + "/" + name;
  RETURN_IF_ERROR(writeFile(path, krb5Conf(kdc_port == 0 ? kdc_port_ : kdc_port, libdefaults)));
  return path;
}

}  // namespace standin
