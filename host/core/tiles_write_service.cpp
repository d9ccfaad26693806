#include "tiles_write_service.h"

#include <map>
#include <mutex>

#include "base64.h"
#include "fs_ops.h"
#include "path_text.h"
#include "tile_download.h"
#include "tile_fetch.h"
#include "tile_package_writer.h"

namespace kestrune {
namespace {

// An open package and, once positions are handed over, the download filling it.
struct OpenPackage {
  std::shared_ptr<TilePackageWriter> package;
  std::shared_ptr<TileDownload> download;
};

struct Registry {
  std::mutex mu;
  std::map<std::int64_t, OpenPackage> open;
  std::int64_t next = 1;

  OpenPackage& entry(const nlohmann::json& a) {
    auto it = a.is_object() && a.contains("id") && a["id"].is_number_integer() ? open.find(a["id"].get<std::int64_t>())
                                                                               : open.end();
    if (it == open.end()) throw fs::FsError("Пакет тайлов не открыт");
    return it->second;
  }
  std::shared_ptr<TilePackageWriter> get(const nlohmann::json& a) {
    std::lock_guard<std::mutex> lock(mu);
    return entry(a).package;
  }
  std::shared_ptr<TileDownload> download(const nlohmann::json& a, const TileDownload::Launch* launch = nullptr) {
    std::lock_guard<std::mutex> lock(mu);
    OpenPackage& e = entry(a);
    if (!e.download && launch) e.download = std::make_shared<TileDownload>(e.package, fetch_tile, *launch);
    if (!e.download) throw fs::FsError("Скачивание в этот пакет не начато");
    return e.download;
  }
  // Takes the package out of the registry; its download, if any, stops first.
  std::shared_ptr<TilePackageWriter> take(const nlohmann::json& a) {
    std::lock_guard<std::mutex> lock(mu);
    OpenPackage e = entry(a);
    open.erase(a["id"].get<std::int64_t>());
    if (e.download) e.download->stop();
    return e.package;
  }
  // Takes every package out, their downloads stopped.
  std::vector<std::shared_ptr<TilePackageWriter>> take_all() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::shared_ptr<TilePackageWriter>> out;
    for (auto& [id, e] : open) {
      if (e.download) e.download->stop();
      out.push_back(e.package);
    }
    open.clear();
    return out;
  }
};

std::int64_t int_arg(const nlohmann::json& a, const char* name) {
  if (!a.is_object() || !a.contains(name) || !a[name].is_number_integer()) {
    throw fs::FsError(std::string("Нет целого числа «") + name + "»");
  }
  return a[name].get<std::int64_t>();
}

nlohmann::json counts_json(const DownloadCounts& c) {
  nlohmann::json out = {{"done", c.done}, {"stored", c.stored}, {"errors", c.errors}};
  if (c.full) out["full"] = true;
  return out;
}

}  // namespace

void install_tiles_write_service(Bridge& bridge, Offload offload, Offload network,
                                 std::shared_ptr<DownloadLedger> ledger) {
  if (!ledger) ledger = std::make_shared<DownloadLedger>("");
  auto registry = std::make_shared<Registry>();
  auto add = [&](const char* op, std::function<Work(const nlohmann::json&)> make, Offload where) {
    bridge.add("tiles", op, [where, make](const nlohmann::json& args, const Reply& reply) {
      Work work;
      try {
        work = make(args);
      } catch (const std::exception& e) {
        reply.fail(e.what());
        return;
      }
      where(work, reply);
    });
  };
  // Answers at once on the main loop: these only touch counters and the queue.
  auto now = [](Work work, Reply reply) { reply.ok(work()); };
  add(
      "open",
      [registry, ledger](const nlohmann::json& a) -> Work {
        std::string path = path_from_text(string_arg(a, "path"));
        std::string format = string_arg(a, "format");
        int z_min = static_cast<int>(int_arg(a, "zMin"));
        int z_max = static_cast<int>(int_arg(a, "zMax"));
        if (path.empty() || path.find('\0') != std::string::npos) throw fs::FsError("Путь пакета пуст");
        std::string job = a.contains("job") && a["job"].is_object() ? a["job"].dump() : "";
        // refresh: the stale tiles the page hands over replace the ones the package holds.
        PackageOpening opening =
            a.contains("resume") && a["resume"] == true
                ? (a.contains("refresh") && a["refresh"] == true ? PackageOpening::refresh : PackageOpening::resume)
                : PackageOpening::fresh;
        return [registry, ledger, path, format, z_min, z_max, job, opening] {
          // Recorded before the part exists, so a kill at any moment leaves it found.
          const std::string target = fs::resolve_links(path);
          ledger->begin(target);
          std::shared_ptr<TilePackageWriter> p;
          try {
            p = std::make_shared<TilePackageWriter>(target, format, z_min, z_max, opening, job);
          } catch (...) {
            ledger->end(target);
            throw;
          }
          std::lock_guard<std::mutex> lock(registry->mu);
          std::int64_t id = registry->next++;
          registry->open[id] = {p, nullptr};
          return nlohmann::json(id);
        };
      },
      offload);
  add(
      "add",
      [registry](const nlohmann::json& a) -> Work {
        auto p = registry->get(a);
        std::int64_t x = int_arg(a, "x"), y = int_arg(a, "y");
        int z = static_cast<int>(int_arg(a, "z"));
        auto encoded = std::make_shared<std::string>(string_arg(a, "base64"));
        return [p, x, y, z, encoded] {
          std::string bytes;
          try {
            bytes = base64_decode(*encoded);
          } catch (const std::invalid_argument&) {
            throw fs::FsError("Данные тайла повреждены (base64)");
          }
          return p->add(x, y, z, bytes) ? nlohmann::json(nullptr) : nlohmann::json{{"full", true}};
        };
      },
      offload);
  // The set difference of the area and the package: what a continued download still fetches;
  // with staleBefore (seconds since 1970) also the tiles fetched before it.
  add(
      "missing",
      [registry](const nlohmann::json& a) -> Work {
        auto p = registry->get(a);
        auto ranges = std::make_shared<std::vector<TileRange>>(
            tile_ranges_from_json(a.is_object() && a.contains("ranges") ? a["ranges"] : nlohmann::json()));
        std::optional<std::int64_t> stale_before;
        if (a.is_object() && a.contains("staleBefore") && !a["staleBefore"].is_null())
          stale_before = int_arg(a, "staleBefore");
        return [p, ranges, stale_before] { return missing_to_json(p->missing(*ranges, stale_before)); };
      },
      offload);
  // A package whose finish fails stays in the ledger: its part is offered at the next start.
  auto finish = [ledger](const std::shared_ptr<TilePackageWriter>& p) {
    std::int64_t tiles = p->finish();
    ledger->end(p->path());
    return tiles;
  };
  auto discard = [ledger](const std::shared_ptr<TilePackageWriter>& p) {
    p->discard();
    ledger->end(p->path());
  };
  add(
      "finish",
      [registry, finish](const nlohmann::json& a) -> Work {
        auto p = registry->take(a);
        return [p, finish] { return nlohmann::json(finish(p)); };
      },
      offload);
  add(
      "discard",
      [registry, discard](const nlohmann::json& a) -> Work {
        auto p = registry->take(a);
        return [p, discard] {
          discard(p);
          return nlohmann::json(nullptr);
        };
      },
      offload);
  // Fetches run on their own threads: a slow tile server must not hold up file work.
  add(
      "fetch",
      [](const nlohmann::json& a) -> Work {
        std::string url = string_arg(a, "url");
        return [url] {
          HttpAnswer answer = fetch_tile(url);
          return nlohmann::json{
              {"status", answer.status}, {"contentType", answer.content_type}, {"base64", base64_encode(answer.body)}};
        };
      },
      network);
  // A page that died in the middle of a download leaves its package as a stop would: the
  // tiles fetched so far under the chosen name, or nothing when there are none.
  bridge.on_page_gone([registry, offload, finish, discard] {
    for (auto& p : registry->take_all()) {
      offload(
          [p, finish, discard] {
            if (p->stored() > 0) finish(p);
            else discard(p);
            return nlohmann::json(nullptr);
          },
          Reply::ignored());
    }
  });
  // A lane holds a network thread for as long as the queue has positions.
  TileDownload::Launch launch = [network](std::function<void()> lane) {
    network(
        [lane] {
          lane();
          return nlohmann::json(nullptr);
        },
        Reply::ignored());
  };
  add(
      "enqueue",
      [registry, launch](const nlohmann::json& a) -> Work {
        std::vector<TileTask> tasks =
            tile_tasks_from_json(a.is_object() && a.contains("tasks") ? a["tasks"] : nlohmann::json());
        auto download = registry->download(a, &launch);
        download->enqueue(std::move(tasks));
        return [] { return nlohmann::json(nullptr); };
      },
      now);
  add(
      "progress",
      [registry](const nlohmann::json& a) -> Work {
        auto counts = registry->download(a)->progress();
        return [counts] { return counts_json(counts); };
      },
      now);
  add(
      "stop",
      [registry](const nlohmann::json& a) -> Work {
        auto counts = registry->download(a)->stop();
        return [counts] { return counts_json(counts); };
      },
      now);
}

}  // namespace kestrune
