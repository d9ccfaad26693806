/*
 * Registers the file operations the page can call and turns each call into work for another
 * thread. A call is handled in two halves: the maker passed to add reads and converts the
 * arguments at once, then returns a closure that holds copies of them and does the disk work when
 * offload runs it. Paths become bytes in the first half, and binary content crosses the bridge as
 * base64.
 */
#include "fs_service.h"

#include "base64.h"
#include "fs_ops.h"
#include "path_text.h"

namespace kestrune {
namespace {

// A path argument as the page sends it, turned back into the bytes of the path.
std::string path_arg(const nlohmann::json& args) { return path_from_text(string_arg(args, "path")); }

// The extensions the caller expects ("gpx", ".GPX"), when it names them.
std::vector<std::string> extensions_arg(const nlohmann::json& args) {
  std::vector<std::string> out;
  // No list, or something that is not a list, means no restriction: the empty result equals the
  // default of the read functions.
  if (!args.is_object() || !args.contains("extensions") || !args["extensions"].is_array()) return out;
  for (const nlohmann::json& e : args["extensions"]) {
    if (!e.is_string()) continue;
    std::string ext = e.get<std::string>();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    // Drops names already collected too: ["gpx", "*"] gives an empty list.
    if (ext == "*") return {};  // anything goes
    if (!ext.empty()) out.push_back(ext);
  }
  return out;
}

}  // namespace

void run_inline(Work work, const Reply& reply) {
  nlohmann::json result;
  try {
    result = work();
  } catch (const std::exception& e) {
    reply.fail(e.what());
    return;
  }
  // Outside the try, so an exception thrown while answering is not followed by a second answer
  // through fail().
  reply.ok(result);
}

void install_fs_service(Bridge& bridge, Offload offload) {
  auto add = [&](const char* op, std::function<Work(const nlohmann::json&)> make) {
    // Both are captured by value because the handler outlives this function and the local add.
    bridge.add("fs", op, [offload, make](const nlohmann::json& args, const Reply& reply) {
      offload(make(args), reply);  // arguments are checked before the work is queued
    });
  };
  add("exists", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    return [path] { return nlohmann::json(fs::exists(path)); };
  });
  add("mkdir", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    return [path] {
      fs::create_dir_all(path);
      return nlohmann::json(nullptr);
    };
  });
  add("readTextFile", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    auto extensions = extensions_arg(a);
    return [path, extensions] { return nlohmann::json(fs::read_text(path, extensions)); };
  });
  add("readBinaryFile", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    auto extensions = extensions_arg(a);
    return [path, extensions] { return nlohmann::json(base64_encode(fs::read_bytes(path, extensions))); };
  });
  add("writeTextFile", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    // Shared, because copying a std::function copies its captures; copies of the work then point
    // to one text.
    auto text = std::make_shared<std::string>(string_arg(a, "text"));
    return [path, text] {
      fs::write_atomic(path, *text);
      return nlohmann::json(nullptr);
    };
  });
  add("writeFile", [](const nlohmann::json& a) -> Work {
    std::string path = path_arg(a);
    auto encoded = std::make_shared<std::string>(string_arg(a, "base64"));
    return [path, encoded] {
      std::string bytes;
      try {
        bytes = base64_decode(*encoded);
      } catch (const std::invalid_argument&) {
        throw fs::FsError("Данные для «" + path_for_display(path) + "» повреждены (base64)");
      }
      fs::write_atomic(path, bytes);
      return nlohmann::json(nullptr);
    };
  });
}

}  // namespace kestrune
