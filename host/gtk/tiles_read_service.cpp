// The reading half of the `tiles` service (the writing half: core/tiles_write_service.h):
// offline tile packages the user opened, each held under an id the host made
// (load {path} → {id, name, format, minZoom, maxZoom, bounds, tiles}; list; close {id};
// index {id, z} → {z, xy: [x0, y0, x1, y1, …], truncated}: the positions held at a zoom), and
// their tiles served at kestrune://app/__tiles/<id>/<z>/<x>/<y>. Only an id in the registry
// reaches a file, so no address the page builds can read anything else. Opening and every tile
// read run on workers of their own, never the file workers: a package that is slow to read
// cannot hold up file work or the saving of the state. The window's thread only answers.
#include <libsoup/soup.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app.h"
#include "path_text.h"
#include "tile_package_reader.h"
#include "worker_pool.h"

namespace kestrune {

namespace {

WorkerPool& package_workers() {
  static WorkerPool* pool = new WorkerPool(kPackageWorkerThreads);  // lives as long as the process
  return *pool;
}

using json = nlohmann::json;
using tiles::PackageReader;

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<PackageReader>> open;
};

Registry& registry() {
  static Registry* r = new Registry;  // read by the workers as long as the process runs
  return *r;
}

// An id no page can guess: 128 random bits.
std::string new_id() {
  gchar* uuid = g_uuid_string_random();
  std::string id;
  for (const char* c = uuid; *c; ++c) {
    if (*c != '-') id += *c;
  }
  g_free(uuid);
  return id;
}

json describe(const std::string& id, const PackageReader& package) {
  const tiles::PackageInfo& info = package.info();
  return {{"id", id},
          {"name", info.name},
          {"path", path_to_text(package.path())},
          {"format", tiles::format_name(info.format)},
          {"minZoom", info.min_zoom},
          {"maxZoom", info.max_zoom},
          {"tiles", info.tile_count},
          {"bounds", {{info.bounds.south, info.bounds.west}, {info.bounds.north, info.bounds.east}}}};
}

json open_package(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const auto& [id, package] : registry().open) {
      if (package->path() == path) return describe(id, *package);  // opened again: the same one
    }
  }
  std::shared_ptr<PackageReader> package = PackageReader::open(path);
  const std::string id = new_id();
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().open[id] = package;
  return describe(id, *package);
}

std::shared_ptr<PackageReader> find_package(const std::string& id) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  auto it = registry().open.find(id);
  return it == registry().open.end() ? nullptr : it->second;
}

// "<id>/<z>/<x>/<y>" with plain decimal numbers, nothing else.
bool parse_tile_path(const std::string& rest, std::string& id, int& z, int& x, int& y) {
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  id = rest.substr(0, slash);
  int* parts[] = {&z, &x, &y};
  std::size_t at = slash + 1;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = i < 2 ? rest.find('/', at) : rest.size();
    if (end == std::string::npos || end == at || end - at > 9) return false;
    for (std::size_t k = at; k < end; ++k) {
      if (rest[k] < '0' || rest[k] > '9') return false;
    }
    *parts[i] = std::atoi(rest.substr(at, end - at).c_str());
    at = end + 1;
  }
  return true;
}

void finish_bytes(WebKitURISchemeRequest* request, int status, const char* mime, std::string* bytes) {
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  // The engine hands the content type to the page's fetch only as a header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void refuse(WebKitURISchemeRequest* request, int status, const std::string& text) {
  finish_bytes(request, status, "text/plain; charset=utf-8", new std::string(text));
}

}  // namespace

void serve_package_tile(App& app, WebKitURISchemeRequest* request, const std::string& rest) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::string id;
  int z = 0, x = 0, y = 0;
  if (view != app.view || !view_shows_app(view)) {
    refuse(request, 403, "Тайлы пакетов только для страницы приложения");
    return;
  }
  if (!parse_tile_path(rest, id, z, x, y)) {
    refuse(request, 404, "Неверный адрес тайла");
    return;
  }
  std::shared_ptr<PackageReader> package = find_package(id);
  if (!package) {
    refuse(request, 404, "Пакет не открыт");
    return;
  }
  g_object_ref(request);
  package_workers().push([request, package, z, x, y] {
    struct Done {
      WebKitURISchemeRequest* request;
      std::optional<tiles::Tile> tile;
    };
    auto* done = new Done{request, package->read(z, x, y)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Done*>(p);
          // A tile the package lacks, or cannot give as an image, is an empty place on the map.
          if (d->tile) finish_bytes(d->request, 200, d->tile->mime, new std::string(std::move(d->tile->bytes)));
          else refuse(d->request, 404, "Нет тайла");
          g_object_unref(d->request);
          delete d;
          return G_SOURCE_REMOVE;
        },
        done, nullptr);
  });
}

void install_tiles_read_service(App& app) {
  Bridge& b = app.bridge;
  b.add("tiles", "load", [](const json& a, const Reply& r) {
    std::string path = path_from_text(string_arg(a, "path"));
    run_on(
        package_workers(), [path] { return open_package(path); }, r);
  });
  b.add("tiles", "list", [](const json&, const Reply& r) {
    json out = json::array();
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const auto& [id, package] : registry().open) out.push_back(describe(id, *package));
    r.ok(out);
  });
  b.add("tiles", "index", [](const json& a, const Reply& r) {
    std::shared_ptr<PackageReader> package = find_package(string_arg(a, "id"));
    if (!a.is_object() || !a.contains("z") || !a["z"].is_number_integer()) throw std::invalid_argument("Нет зума: z");
    const long long z = a["z"].get<long long>();
    if (!package) throw std::invalid_argument("Пакет не открыт");
    if (z < 0 || z > tiles::kMaxZoom) throw std::invalid_argument("Неверный зум: " + std::to_string(z));
    run_on(
        package_workers(),
        [package, z] {
          tiles::TileIndex index = package->index(static_cast<int>(z));
          return json{{"z", z}, {"xy", std::move(index.xy)}, {"truncated", index.truncated}};
        },
        r);
  });
  b.add("tiles", "close", [](const json& a, const Reply& r) {
    std::string id = string_arg(a, "id");
    std::shared_ptr<PackageReader> gone;  // closed outside the lock; a tile read under way keeps it alive
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      auto it = registry().open.find(id);
      if (it != registry().open.end()) {
        gone = it->second;
        registry().open.erase(it);
      }
    }
    r.ok(gone != nullptr);
  });
  // The next page opens the packages it shows anew.
  b.on_page_gone([] {
    std::map<std::string, std::shared_ptr<PackageReader>> gone;
    std::lock_guard<std::mutex> lock(registry().mutex);
    gone.swap(registry().open);
  });
}

}  // namespace kestrune
