#include "tarvik/gencert.h"

#include <chrono>
#include <string>

#include "platform/file/file.h"
#include "tarvik/certgen.h"

namespace tarvik {
int pickSizeCert(std::string_view size) {
  if (size == "512") return 512;
  if (size == "1024") return 1024;
  if (size == "4096") return 4096;
  return 2048;
}

platform::Status GenerateCertificateFiles(std::string_view certsize) {
  CertConfig config;
  config.Subject.common_name = "winrm client cert";
  config.ValidFrom = std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now());
  config.ValidFor = std::chrono::hours(24 * 365);
  config.SizeT = pickSizeCert(certsize);
  config.Method = KeyType::RSA;

  platform::Result<CertPem> pem = NewCert(config);
  if (!pem.ok()) return pem.status();

  RETURN_IF_ERROR(platform::WriteWholeFile("cert.cer", pem->cert, 0644));
  // The private key is readable by its owner only, also when the file
  // existed with wider permissions before.
  return platform::WriteWholeFile("priv.pem", pem->key, 0600, platform::Permissions::kExact);
}

}  // namespace tarvik
