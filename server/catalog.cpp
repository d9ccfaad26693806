#include "catalog.h"

#include "files.h"
#include "http_util.h"

namespace kestrune::server {

using nlohmann::json;

namespace {

bool has_text(const json& e, const char* key) {
  auto it = e.find(key);
  return it != e.end() && it->is_string() && !it->get<std::string>().empty();
}

void check_entry(const json& e, const std::string& at) {
  auto fail = [&](const std::string& what) { throw SettingsError(at + ": " + what); };
  if (!e.is_object()) fail("должен быть объектом");
  if (!has_text(e, "label") && !has_text(e, "name")) fail("нужен текст label или name");
  if (!has_text(e, "url") && !has_text(e, "proxy")) fail("нужен текст url или proxy");
  // Types are checked before the values are read: on a non-string proxy or url the reads below
  // would throw the JSON library's own exception instead of SettingsError.
  for (const char* key : {"key", "id", "label", "name", "url", "proxy", "subdomains", "url_type"}) {
    auto it = e.find(key);
    if (it != e.end() && !it->is_string()) fail(std::string("«") + key + "» должно быть текстом");
  }
  auto proxy = e.find("proxy");
  if (proxy != e.end() && proxy->get<std::string>().rfind("/", 0) != 0) fail("«proxy» должен начинаться с /");
  auto url = e.find("url");
  // The scheme is required only when the entry has no proxy.
  if (url != e.end() && proxy == e.end()) {
    const std::string& u = url->get_ref<const std::string&>();
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) fail("«url» должен начинаться с http(s)://");
  }
  auto tms = e.find("tms");
  if (tms != e.end() && !tms->is_boolean()) fail("«tms» должно быть true или false");
  for (const char* key : {"maxZoom", "maxzoom"}) {
    auto it = e.find(key);
    // The integer test comes first, so 5.5 is refused and get never sees a non-number.
    if (it != e.end() && (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 30))
      fail(std::string("«") + key + "» должно быть целым от 0 до 30");
  }
  auto op = e.find("opacity");
  if (op != e.end() && (!op->is_number() || op->get<double>() < 0 || op->get<double>() > 1))
    fail("«opacity» должно быть числом от 0 до 1");
}

}  // namespace

void validate_catalog(const json& doc, const std::string& where) {
  if (!doc.is_object()) throw SettingsError(where + ": каталог должен быть объектом JSON");
  for (const char* list : {"base", "overlays"}) {
    auto it = doc.find(list);
    if (it == doc.end()) continue;
    if (!it->is_array()) throw SettingsError(where + ": «" + list + "» должно быть списком");
    for (size_t i = 0; i < it->size(); ++i) check_entry((*it)[i], where + ": " + list + "[" + std::to_string(i) + "]");
  }
}

json load_catalog(const std::string& path) {
  // The last argument turns parse exceptions off; broken JSON comes back as a discarded value,
  // reported below with the path.
  json doc = json::parse(read_file(path, "файл каталога не открывается"), nullptr, false);
  if (doc.is_discarded()) throw SettingsError(path + ": каталог не является JSON");
  validate_catalog(doc, path);
  return doc;
}

void handle_catalog(Context& ctx, const httplib::Request&, httplib::Response& res) {
  if (!ctx.catalog) return reply_error(res, 404, "Каталог слоёв на этом сервере не настроен");
  // no-cache lets clients keep a copy but makes them ask again before using it.
  res.set_header("Cache-Control", "no-cache");
  reply_json(res, 200, *ctx.catalog);
}

}  // namespace kestrune::server
