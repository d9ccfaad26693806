// The "tiles" service's leftovers: packages of downloads an earlier run did not finish
// (tiles_write_service.h). Paths travel as text (path_text.h); a path the ledger does not
// hold is refused, so the page can keep or remove no other file.
#include <glib.h>

#include "fs_ops.h"
#include "path_text.h"
#include "tile_package_leftover.h"
#include "tiles_write_service.h"

namespace kestrune {
namespace {

std::string leftover_path(const DownloadLedger& ledger, const std::string& text) {
  std::string path = path_from_text(text);
  if (!ledger.is_leftover(path)) throw fs::FsError("Нет прерванного скачивания в «" + path_for_display(path) + "»");
  return path;
}

}  // namespace

void install_tile_leftovers_service(Bridge& bridge, Offload offload, std::shared_ptr<DownloadLedger> ledger) {
  // A leftover without a part, or without tiles, ends here; an unreadable one is listed with
  // its fault and stays on disk untouched.
  bridge.add("tiles", "leftovers", [offload, ledger](const nlohmann::json&, const Reply& reply) {
    offload(
        [ledger] {
          nlohmann::json out = nlohmann::json::array();
          for (const std::string& path : ledger->leftovers()) {
            nlohmann::json entry = {{"path", path_to_text(path)}};
            try {
              std::optional<Leftover> left = find_leftover(path);
              if (!left || left->tiles == 0) {
                if (left) remove_leftover(path);
                ledger->end(path);
                continue;
              }
              entry["tiles"] = left->tiles;
              entry["replaces"] = left->replaces;
              auto job = nlohmann::json::parse(left->job, nullptr, false);
              if (job.is_object()) entry["job"] = job;
            } catch (const fs::FsError& e) {
              entry["error"] = e.what();
              ledger->end(path);
            }
            out.push_back(entry);
          }
          return out;
        },
        reply);
  });
  auto decide = [&bridge, offload, ledger](const char* op, std::function<nlohmann::json(const std::string&)> act) {
    bridge.add("tiles", op, [offload, ledger, act](const nlohmann::json& a, const Reply& reply) {
      std::string text;
      try {
        text = string_arg(a, "path");
      } catch (const std::exception& e) {
        reply.fail(e.what());
        return;
      }
      offload(
          [ledger, act, text] {
            std::string path = leftover_path(*ledger, text);
            nlohmann::json out = act(path);
            ledger->end(path);
            return out;
          },
          reply);
    });
  };
  decide("keepLeftover", [](const std::string& path) { return nlohmann::json(keep_leftover(path)); });
  decide("removeLeftover", [](const std::string& path) {
    remove_leftover(path);
    return nlohmann::json(nullptr);
  });
}

}  // namespace kestrune
