// The credentials service: secrets (the sync key) in the desktop's secret service through
// libsecret, one per account name, in the default collection. Calls block on D-Bus, and on a
// keyring prompt for as long as nobody answers it, so they run on threads of their own with a
// time-out (bounded_calls.h), never on the file workers. Error texts never carry the secret.
// Test-only setting (honoured only with --automation, which the real-host tests use):
//   KESTRUNE_TEST_SECRET_LIMIT_S  seconds a call may take instead of 10 (secret_call_limit.h)
#include <libsecret/secret.h>

#include <string>

#include "app.h"
#include "bounded_calls.h"
#include "secret_call_limit.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

constexpr const char* kLookupFailed = "Защищённое хранилище недоступно";
constexpr const char* kStoreFailed = "Ключ не сохранён в защищённом хранилище";
constexpr const char* kRemoveFailed = "Ключ не удалён из защищённого хранилища";

const SecretSchema* sync_key_schema() {
  static const SecretSchema schema = {
      "org.kestrune.Desktop.SyncKey",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Throws when the field is absent or not a string, but lets an empty string through. The order of
// the tests matters: indexing a const JSON object with a missing key is undefined, so `contains`
// has to come first.
std::string text_arg(const json& args, const char* name) {
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
    throw std::runtime_error(std::string("Не задано поле «") + name + "»");
  }
  return args[name].get<std::string>();
}

std::string account_arg(const json& args) {
  std::string account = text_arg(args, "account");
  // The limit counts bytes, so 160 two-byte Cyrillic letters fit and 161 do not. A NUL is refused
  // because `c_str()` readers stop at it: "a\0b" would address the item of "a".
  if (account.empty() || account.size() > 320 || account.find('\0') != std::string::npos) {
    throw std::runtime_error("Недопустимое имя учётной записи");
  }
  return account;
}

[[noreturn]] void fail_with(GError* error, const char* what) {
  std::string message =
      std::string(what) + ": " + (error && error->message ? error->message : "служба секретов недоступна");
  if (error) g_error_free(error);
  throw std::runtime_error(message);
}

json lookup(const json& args, GCancellable* cancellable) {
  std::string account = account_arg(args);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(sync_key_schema(), cancellable, &error, "account", account.c_str(), nullptr);
  if (error) fail_with(error, kLookupFailed);
  if (!secret) return nullptr;
  json result = std::string(secret);
  secret_password_free(secret);
  return result;
}

json store(const json& args, GCancellable* cancellable) {
  std::string account = account_arg(args);
  std::string secret = text_arg(args, "secret");
  std::string label = "Kestrune: ключ синхронизации (" + account + ")";
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(sync_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           cancellable, &error, "account", account.c_str(), nullptr);
  if (!ok || error) fail_with(error, kStoreFailed);
  return true;
}

json remove_secret(const json& args, GCancellable* cancellable) {
  std::string account = account_arg(args);
  GError* error = nullptr;
  secret_password_clear_sync(sync_key_schema(), cancellable, &error, "account", account.c_str(), nullptr);
  if (error) fail_with(error, kRemoveFailed);
  return true;
}

// Two threads: a lookup and a store at start-up need not wait for each other. Made at the
// first call, after install_credentials_service has set the limit.
unsigned secret_limit_ms = kSecretCallLimitMs;

BoundedCalls& secret_calls() {
  static BoundedCalls* calls = new BoundedCalls(2, secret_limit_ms);  // lives as long as the process
  return *calls;
}

void add_secret_op(Bridge& b, const char* op, json (*work)(const json&, GCancellable*), const char* what) {
  b.add("credentials", op, [work, what](const json& a, const Reply& r) {
    secret_calls().run([a, work](GCancellable* c) { return work(a, c); }, secret_timeout_text(what, secret_limit_ms),
                       r);
  });
}

}  // namespace

void install_credentials_service(Bridge& b, bool automation) {
  secret_limit_ms = secret_call_limit_ms(automation, g_getenv("KESTRUNE_TEST_SECRET_LIMIT_S"));
  add_secret_op(b, "get", lookup, kLookupFailed);
  add_secret_op(b, "set", store, kStoreFailed);
  add_secret_op(b, "remove", remove_secret, kRemoveFailed);
}

}  // namespace kestrune
