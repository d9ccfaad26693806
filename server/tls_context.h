// The server's certificate and key as an OpenSSL context that can be swapped while serving: a
// renewed certificate is taken up on SIGHUP, connections already open keep the one they began with.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

namespace kestrune::server {

class TlsContext {
 public:
  // Throws SettingsError when the files cannot be read or do not belong together.
  TlsContext(std::string cert_file, std::string key_file);

  // Reads the files again; on a fault keeps the context in use and throws SettingsError.
  void reload();
  std::shared_ptr<SSL_CTX> current();

 private:
  std::shared_ptr<SSL_CTX> load() const;

  std::string cert_file_, key_file_;
  std::mutex mutex_;
  std::shared_ptr<SSL_CTX> ctx_;
};

}  // namespace kestrune::server
