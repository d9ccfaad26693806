/*
 * Builds an OpenSSL server context from the certificate and key files and hands it out as a
 * shared_ptr; reload() replaces that pointer under the mutex that current() also takes.
 */
#include "tls_context.h"

#include "settings.h"

namespace kestrune::server {

// ctx_ is declared after both paths, so load() finds them already set.
TlsContext::TlsContext(std::string cert_file, std::string key_file)
    : cert_file_(std::move(cert_file)), key_file_(std::move(key_file)), ctx_(load()) {}

std::shared_ptr<SSL_CTX> TlsContext::load() const {
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) throw SettingsError("OpenSSL не создал контекст TLS");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), key_file_.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1)
    throw SettingsError("сертификат или ключ TLS не читается: " + cert_file_ + ", " + key_file_);
  return ctx;
}

void TlsContext::reload() {
  // Loaded before the lock is taken, so reading files holds up no caller of current().
  auto fresh = load();
  std::lock_guard<std::mutex> lock(mutex_);
  ctx_ = std::move(fresh);
}

std::shared_ptr<SSL_CTX> TlsContext::current() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ctx_;
}

}  // namespace kestrune::server
