// The credentials service: secrets (the sync key) in the desktop's secret service through
// libsecret, one per account name, in the default collection. Calls block on D-Bus, so they
// run on a worker. Error texts never carry the secret.
#include <libsecret/secret.h>

#include <string>

#include "app.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

// The static storage keeps the returned pointer valid for every later call. The entry with a null
// name ends the attribute list, so `account` is the sole attribute an item is stored and found by.
const SecretSchema* sync_key_schema() {
  static const SecretSchema schema = {
      "org.kestrune.Desktop.SyncKey",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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

// Takes ownership of `error`, which may be null. The message is copied out before the error is
// freed.
[[noreturn]] void fail_with(GError* error, const char* what) {
  std::string message = std::string(what) + ": " + (error && error->message ? error->message : "служба секретов недоступна");
  if (error) g_error_free(error);
  throw std::runtime_error(message);
}

json lookup(const json& args) {
  std::string account = account_arg(args);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(sync_key_schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) fail_with(error, "Защищённое хранилище недоступно");
  // No item and no error means nothing is stored for the account: the page gets JSON null, not a
  // failure.
  if (!secret) return nullptr;
  json result = std::string(secret);
  secret_password_free(secret);
  return result;
}

json store(const json& args) {
  std::string account = account_arg(args);
  std::string secret = text_arg(args, "secret");
  std::string label = "Kestrune: ключ синхронизации (" + account + ")";
  GError* error = nullptr;
  // An item already stored under the same account is replaced. The final null ends the attribute
  // list.
  gboolean ok = secret_password_store_sync(sync_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           nullptr, &error, "account", account.c_str(), nullptr);
  if (!ok || error) fail_with(error, "Ключ не сохранён в защищённом хранилище");
  return true;
}

json remove_secret(const json& args) {
  std::string account = account_arg(args);
  GError* error = nullptr;
  // The boolean result is ignored because it is also false when nothing matched, so removing an
  // absent account succeeds.
  secret_password_clear_sync(sync_key_schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) fail_with(error, "Ключ не удалён из защищённого хранилища");
  return true;
}

}  // namespace

// Each handler copies the arguments into its closure, since the work runs later on another thread.
// What the functions throw there reaches the page as failure text.
void install_credentials_service(Bridge& b) {
  b.add("credentials", "get", [](const json& a, const Reply& r) { offload_to_worker([a] { return lookup(a); }, r); });
  b.add("credentials", "set", [](const json& a, const Reply& r) { offload_to_worker([a] { return store(a); }, r); });
  b.add("credentials", "remove", [](const json& a, const Reply& r) { offload_to_worker([a] { return remove_secret(a); }, r); });
}

}  // namespace kestrune
