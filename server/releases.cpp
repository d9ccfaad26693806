/*
 * Publishes a signed package into the releases folder and serves that folder over HTTP.
 * publish_release() finishes its checks before it touches the folder, then writes the package and
 * last the manifest that points to it, so whoever reads the new latest.json finds the package in
 * place. handle_latest() reads the manifest anew for each request, so a release shows without a
 * restart. safe_package_name() is applied on both sides: a name that could not be served is not
 * published.
 */
#include "releases.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>

#include "clock.h"
#include "files.h"
#include "http_util.h"
#include "keys.h"
#include "update_minisign.h"
#include "update_version.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

// Decoded base64 is shorter than its text, so a buffer of the input's size is enough. Invalid text
// gives an empty string, as empty input does.
std::string base64_decoded(const std::string& s) {
  std::string bin(s.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), s.data(), s.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  bin.resize(len);
  return bin;
}

// The updater installs a package only when its signature names the offered version; a release
// that it would refuse is not published.
void check_signature_names(const std::string& comment, const std::string& version) {
  std::optional<std::string> named = kestrune::signed_version(comment);
  if (named && *named == version) return;
  throw SettingsError("--signature: доверенный комментарий подписи должен называть версию " + version +
                      " (minisign -S -m ФАЙЛ -t 'version:" + version + "'), в нём: «" + comment + "»");
}

// The trusted comment of a signature that the maker's key made over the package.
std::string verified_comment(const std::string& public_key, const std::string& package,
                             const std::string& signature_base64) {
  if (public_key.empty())
    throw SettingsError(
        "Нужен открытый ключ подписи: --public-key ФАЙЛ или releasePublicKey / releasePublicKeyFile "
        "в настройках (minisign -G пишет его в minisign.pub)");
  // Parsing the key and checking the signature may both throw UpdateError; it is turned into the
  // SettingsError that publish_release() promises.
  try {
    kestrune::MinisignKey key = kestrune::parse_minisign_key(public_key);
    return kestrune::verify_minisign(key, package, signature_base64);
  } catch (const kestrune::UpdateError& e) {
    throw SettingsError(std::string("--signature: подпись не подходит к пакету и открытому ключу: ") + e.what());
  }
}

// Plain HTTP lets anyone on the way swap the package's address: only on this machine.
bool loopback_http(const std::string& base) {
  for (const char* host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    std::string h = host;
    // The host must end there or go on with a port or a path, so a longer name that merely begins
    // with it, such as localhost.example, is not taken for loopback.
    if (base.rfind(h, 0) == 0 && (base.size() == h.size() || base[h.size()] == ':' || base[h.size()] == '/'))
      return true;
  }
  return false;
}

// The version latest.json offers now; empty when nothing is published.
std::string published_version(const std::string& dir) {
  std::string text;
  try {
    text = read_file(dir + "/latest.json");
  } catch (const SettingsError&) {
    return {};
  }
  // With exceptions off, bad JSON gives a discarded value, which is not an object: a damaged
  // manifest reads as nothing published.
  json m = json::parse(text, nullptr, false);
  if (!m.is_object() || !m.contains("version") || !m["version"].is_string()) return {};
  return m["version"].get<std::string>();
}

bool is_base64(const std::string& s) { return !s.empty() && !base64_decoded(s).empty(); }

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// With no slash allowed and a letter or digit first, the name can neither leave the folder nor be
// a hidden file. The pattern alone would admit 201 characters; the size check holds the name to
// 199.
bool safe_package_name(const std::string& name) {
  static const std::regex ok("[A-Za-z0-9][A-Za-z0-9._+-]{0,200}");
  return std::regex_match(name, ok) && name.find("..") == std::string::npos && name.size() < 200 &&
         name.find(".tmp") == std::string::npos;
}

json publish_release(const Settings& s, const ReleaseRequest& r, int64_t now) {
  // Group 1 leaves out a leading v: v1.2.3 is published as 1.2.3, and the signature's comment must
  // name it in that form.
  static const std::regex semver("v?(\\d+(\\.\\d+){0,2}(-[0-9A-Za-z.-]+)?)");
  std::smatch m;
  if (!std::regex_match(r.version, m, semver)) throw SettingsError("--version: нужна версия вида 1.2.3");
  std::string version = m[1];
  // The request's address wins over the settings'. Trailing slashes are cut so that appending
  // /releases/ does not double them.
  std::string base = r.base_url.empty() ? s.public_url : r.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0)
    throw SettingsError("Нужен публичный адрес сервера: --base-url или publicUrl в настройках");
  if (base.rfind("http://", 0) == 0 && !loopback_http(base))
    throw SettingsError("Адрес пакетов " + base + ": нужен https:// (http:// только для 127.0.0.1, localhost, [::1])");
  std::string name = base_name(r.package_path);
  if (!safe_package_name(name)) throw SettingsError(r.package_path + ": имя пакета — латинские буквы, цифры и . _ + -");
  struct stat st {};
  if (::stat(r.package_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw SettingsError(r.package_path + ": файл пакета не найден");

  std::string signature;
  struct stat sig_st {};
  // An existing file wins over reading the argument as base64 text.
  if (::stat(r.signature.c_str(), &sig_st) == 0 && S_ISREG(sig_st.st_mode))
    signature = base64_encode(read_file(r.signature));
  else if (is_base64(r.signature)) signature = r.signature;
  else throw SettingsError("--signature: нужен файл подписи или её текст в base64");
  // Read once: the bytes verified here are the ones written below, even if the source file changes
  // in between.
  std::string package = read_file(r.package_path);
  std::string key_text = r.public_key_path.empty() ? s.release_public_key : read_file(r.public_key_path);
  // The signature is verified first; only then is its comment compared with the version.
  check_signature_names(verified_comment(key_text, package, signature), version);

  std::string dir = s.releases_path();
  std::string published = published_version(dir);
  // Publishing the same version again is allowed and replaces its manifest.
  if (!published.empty() && kestrune::compare_versions(version, published) < 0 && !r.force)
    throw SettingsError("Опубликована версия " + published + ", " + version +
                        " старше: устройства её не поставят; чтобы всё же опубликовать, добавьте --force");
  ::mkdir(s.data_dir.c_str(), 0755);
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) throw SettingsError(dir + ": " + std::strerror(errno));
  write_atomically(dir + "/" + name, package);

  // The date is cut to whole seconds: 5789 ms becomes 5000.
  json manifest = {{"version", version}, {"pub_date", iso_utc(now - now % 1000)}};
  if (!r.notes.empty()) manifest["notes"] = r.notes;
  manifest["platforms"] = {{kLinuxX64Platform, {{"url", base + "/releases/" + name}, {"signature", signature}}}};
  write_atomically(dir + "/latest.json", manifest.dump(2) + "\n");
  return manifest;
}

void handle_latest(Context& ctx, const httplib::Request&, httplib::Response& res) {
  std::string manifest;
  try {
    manifest = read_file(ctx.settings.releases_path() + "/latest.json");
  } catch (const SettingsError&) {
    return reply_error(res, 404, "Выпусков пока нет");
  }
  // A client may keep a copy but has to ask again before using it, so a cached manifest does not
  // hide a new release.
  res.set_header("Cache-Control", "no-cache");
  res.status = 200;
  res.set_content(manifest, "application/json; charset=utf-8");
}

void handle_package(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches[1];
  if (!safe_package_name(name)) return reply_error(res, 404, "Нет такого файла");
  std::string path = ctx.settings.releases_path() + "/" + name;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Size and type come from the open descriptor, not from the path, so they describe the file
  // being sent even if a new release renames another over it.
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return reply_error(res, 404, "Нет такого файла");
  }
  // The content provider runs after this handler has returned, so its copies share the descriptor
  // and the last one to go closes it.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  res.status = 200;
  res.set_content_provider(static_cast<size_t>(st.st_size), "application/octet-stream",
                           [file](size_t offset, size_t length, httplib::DataSink& sink) {
                             char buf[64 * 1024];
                             // At most 64 KiB go out per call; httplib calls again with the next
                             // offset until the announced size is reached.
                             ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
                             // Zero here means that the file became shorter than the announced
                             // size; false breaks the response off.
                             if (n <= 0) return false;
                             return sink.write(buf, static_cast<size_t>(n));
                           });
}

}  // namespace kestrune::server
