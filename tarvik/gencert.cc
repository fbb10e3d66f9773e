#include "tarvik/gencert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "tarvik/certgen.h"

namespace tarvik {
namespace {

platform::Status fileError(const char* operation, const char* path, int error) {
  return platform::Status::Errorf("%s %s: %s", operation, path, std::strerror(error));
}

// Creates or truncates path and writes text into it. When exactMode is set
// the file ends with exactly mode as its permission bits, whatever the umask
// or the bits of an existing file; otherwise mode is subject to the umask
// and an existing file keeps its bits.
platform::Status writeFile(const char* path, const std::string& text, mode_t mode,
                           bool exactMode) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fileError("open", path, errno);
  if (exactMode && fchmod(fd, mode) != 0) {
    int error = errno;
    close(fd);
    return fileError("chmod", path, error);
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      close(fd);
      return fileError("write", path, error);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (close(fd) != 0) return fileError("close", path, errno);
  return platform::OkStatus();
}

}  // namespace

int pickSizeCert(std::string_view size) {
  if (size == "512") return 512;
  if (size == "1024") return 1024;
  if (size == "4096") return 4096;
  return 2048;
}

platform::Status GenerateCertificateFiles(std::string_view certsize) {
  CertConfig config;
  config.Subject.CommonName = "winrm client cert";
  config.ValidFrom = std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
  config.ValidFor = std::chrono::hours(24 * 365);
  config.SizeT = pickSizeCert(certsize);
  config.Method = KeyType::RSA;

  platform::Result<CertPem> pem = NewCert(config);
  if (!pem.ok()) return pem.status();

  RETURN_IF_ERROR(writeFile("cert.cer", pem->cert, 0644, /*exactMode=*/false));
  // The private key is readable by its owner only, also when the file
  // existed with wider permissions before.
  return writeFile("priv.pem", pem->key, 0600, /*exactMode=*/true);
}

}  // namespace tarvik
