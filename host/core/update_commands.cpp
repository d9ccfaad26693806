/*
 * Offers program updates in two steps that share one in-memory store. A check fetches the
 * manifest, keeps any offer it yields under a numeric handle and answers with that handle; an
 * install takes the handle back, so the package URL and signature come from the stored offer and
 * not from the caller. The package is downloaded under a size limit, then its signature and signed
 * version are checked, and only then does it replace the program or get kept in the downloads
 * directory. Handles live in memory only, so an install needs a check from the same run.
 */
#include "update_commands.h"

#include <map>
#include <memory>
#include <mutex>

#include "update_failure_text.h"
#include "update_http.h"
#include "update_install.h"
#include "update_manifest.h"
#include "update_minisign.h"
#include "update_version.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxManifestBytes = 1 << 20;
// A package larger than this is no program of ours; it would only fill the disk.
constexpr std::uint64_t kMaxPackageBytes = 2ULL << 30;

[[noreturn]] void too_large() { throw UpdateError("Пакет обновления больше 2 ГБ; загрузка прервана"); }

// Found updates under their handles, for the rest of the run.
struct Store {
  // Guards offers and next_rid, and is held only for a lookup or an insert, so checks can go on
  // during a long installation.
  std::mutex mutex;
  std::map<long long, UpdateOffer> offers;
  long long next_rid = 1;
  std::mutex installing;  // one installation at a time

  // Handles count up from 1 and entries are not removed: two checks that find the same release
  // give 1 and 2, and both stay usable.
  long long keep(UpdateOffer offer) {
    std::lock_guard<std::mutex> lock(mutex);
    offers[next_rid] = std::move(offer);
    return next_rid++;
  }
  // Returns a copy, so the caller works on the offer without holding the lock.
  std::optional<UpdateOffer> find(long long rid) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = offers.find(rid);
    if (it == offers.end()) return std::nullopt;
    return it->second;
  }
};

MinisignKey configured_key(const UpdateSettings& s) {
  if (s.public_key.empty())
    throw UpdateError("Обновление не настроено: в этой сборке не задан ключ проверки обновлений");
  return parse_minisign_key(s.public_key);
}

json check(const UpdateSettings& s, Store& store) {
  if (s.endpoint.empty()) throw UpdateError("Обновление не настроено: в этой сборке не задан сервер обновлений");
  std::string url = manifest_url(s.endpoint);
  check_update_url(url, s.http.allow_loopback_http, "Адрес сервера обновлений");
  configured_key(s);  // an update that could not be verified is not offered
  // A copy, so the short timeout applies to the manifest request and not to the package download.
  HttpOptions http = s.http;
  http.timeout_s = s.check_timeout_s;
  std::string text;
  try {
    text = http_get(url, http, kMaxManifestBytes);
  } catch (const HttpStatusError& e) {
    throw UpdateError("Сервер обновлений ответил " + http_status_text(e.status));
  }
  std::optional<UpdateOffer> offer = read_manifest(text, s.current_version);
  if (!offer) return nullptr;
  json answer = {{"currentVersion", s.current_version},
                 {"version", offer->version},
                 {"date", offer->date ? json(*offer->date) : json(nullptr)},
                 {"body", offer->body ? json(*offer->body) : json(nullptr)}};
  // Must come after the answer is built: the move empties the offer whose fields were read above.
  answer["rid"] = store.keep(std::move(*offer));
  return answer;
}

void install(const UpdateSettings& s, const UpdateHost& host, Store& store, long long rid) {
  std::optional<UpdateOffer> offer = store.find(rid);
  if (!offer) throw UpdateError("Обновление не найдено; проверьте обновления ещё раз");
  // A second install fails at once instead of waiting; the lock is released on return or on any
  // exception.
  std::unique_lock<std::mutex> busy(store.installing, std::try_to_lock);
  if (!busy) throw UpdateError("Обновление уже устанавливается");
  MinisignKey key = configured_key(s);
  check_update_url(offer->url, s.http.allow_loopback_http, "Адрес пакета обновления");

  std::string target = host.image_path();
  bool replaceable = host.can_replace(target);
  std::string target_dir = target.substr(0, target.find_last_of('/'));
  PackageFile package(replaceable ? target_dir : host.downloads_dir());
  std::uint64_t downloaded = 0;
  json total = nullptr;
  try {
    http_download(
        offer->url, s.http, "application/octet-stream",
        [&](std::optional<std::uint64_t> size) {
          if (size && *size > kMaxPackageBytes) too_large();
          total = size ? json(*size) : json(nullptr);
        },
        [&](const char* data, std::size_t size) {
          // Needed besides the check of the announced size, which may be absent or wrong. It runs
          // before the write, so exactly 2147483648 bytes pass and one more byte aborts with the
          // excess unwritten.
          if (downloaded + size > kMaxPackageBytes) too_large();
          package.write(data, size);
          downloaded += size;
          host.emit_progress({{"downloaded", downloaded}, {"total", total}});
        });
  } catch (const HttpStatusError& e) {
    throw UpdateError("Пакет обновления не скачан: сервер ответил " + http_status_text(e.status));
  }
  package.finish();
  // Nothing unverified goes further, nor a genuine package of another (older) release.
  std::string comment = verify_minisign(key, package.contents(), offer->signature);
  check_signed_version(comment, offer->version, s.current_version);

  if (replaceable) {
    package.replace(target);
    return;
  }
  std::string kept = download_name(host.downloads_dir(), offer->url);
  package.keep_as(kept);
  // Thrown although the package was verified and kept: the program itself is still the old one,
  // and the message tells the user where both files are.
  throw UpdateError(manual_install_text(target, kept));
}

}  // namespace

void install_update_commands(Commands& commands, UpdateSettings settings, UpdateHost host) {
  // Shared ownership, because the handlers and the offloaded work outlive this call.
  auto store = std::make_shared<Store>();
  auto s = std::make_shared<const UpdateSettings>(std::move(settings));
  auto h = std::make_shared<const UpdateHost>(std::move(host));
  commands.add("check_app_update", [s, h, store](const json&, const Reply& reply) {
    h->offload([s, store] { return check(*s, *store); }, reply);
  });
  commands.add("install_app_update", [s, h, store](const json& args, const Reply& reply) {
    if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_integer()) {
      reply.fail("Не указан номер обновления (rid)");
      return;
    }
    long long rid = args["rid"].get<long long>();
    h->offload(
        [s, h, store, rid] {
          install(*s, *h, *store, rid);
          return json(nullptr);
        },
        reply);
  });
}

}  // namespace kestrune
