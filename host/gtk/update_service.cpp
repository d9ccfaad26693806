// Test-only settings (honoured only with --automation, which the real-host tests use):
//   KESTRUNE_TEST_UPDATE_ENDPOINT  update server instead of the built-in one; plain http to
//                                  loopback is then allowed
//   KESTRUNE_TEST_UPDATE_PUBKEY    the key that verifies packages instead of the built-in one
//   KESTRUNE_TEST_UPDATE_CAFILE    a certificate to trust for the test's HTTPS server
//   KESTRUNE_TEST_UPDATE_READONLY=1  the program file counts as not replaceable by the user (as
//                                  under /usr for a user who is not root)
//   KESTRUNE_TEST_UPDATE_CHECK_TIMEOUT_S  seconds the check waits for the manifest (15)
#include "update_service.h"

#include <glib/gstdio.h>

#include <cstdlib>

#include <mutex>

#include "build_info.h"
#include "update_commands.h"
#include "update_install.h"
#include "worker_pool.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

// A download holds its thread for minutes; it must not take one of the file workers.
WorkerPool& update_workers() {
  static WorkerPool* pool = new WorkerPool(2);  // lives as long as the process
  return *pool;
}

void offload_update_work(Work work, Reply reply) { run_on(update_workers(), std::move(work), std::move(reply)); }

// Progress from the worker reaches the page through the main loop. While one event waits
// there, later counts replace its payload instead of queueing more: the page sees the latest
// count, and the last one always arrives before the command's answer (queued after it).
struct ProgressRelay {
  App* app;
  std::mutex mutex;
  json latest;
  bool pending = false;

  void post(const json& payload) {
    std::lock_guard<std::mutex> lock(mutex);
    latest = payload;
    if (pending) return;
    pending = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* relay = static_cast<ProgressRelay*>(p);
          json payload;
          {
            std::lock_guard<std::mutex> lock(relay->mutex);
            payload = std::move(relay->latest);
            relay->pending = false;
          }
          emit_to_page(*relay->app, "update-progress", payload);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
};

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = g_getenv(name);
  return v ? v : fallback;
}

UpdateSettings settings_for(const App& app) {
  UpdateSettings s;
  s.endpoint = build::kUpdateEndpoint;
  s.public_key = build::kUpdatePublicKey;
  s.current_version = build::kVersion;
  if (app.options.automation && g_getenv("KESTRUNE_TEST_UPDATE_ENDPOINT")) {
    s.endpoint = env_or("KESTRUNE_TEST_UPDATE_ENDPOINT", "");
    s.public_key = env_or("KESTRUNE_TEST_UPDATE_PUBKEY", s.public_key);
    s.http.ca_file = env_or("KESTRUNE_TEST_UPDATE_CAFILE", "");
    s.http.allow_loopback_http = true;
    if (const char* v = g_getenv("KESTRUNE_TEST_UPDATE_CHECK_TIMEOUT_S"); v && std::atol(v) > 0)
      s.check_timeout_s = std::atol(v);
  }
  return s;
}

std::string downloads_dir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string out = dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(out.c_str(), 0755);
  return out;
}

}  // namespace

void install_update_service(App& app) {
  // Taken now: once an update has replaced it, the running program's own file is the kept
  // previous one ("… (deleted)" under its old name).
  std::string image;
  try {
    image = installed_image_path();
    // This start went well enough to serve the page: the program an update replaced can go.
    if (can_replace(image)) forget_previous_image(image);
  } catch (const UpdateError&) {}
  auto* relay = new ProgressRelay{&app, {}, nullptr, false};  // lives as long as the window
  UpdateHost host;
  host.offload = offload_update_work;
  host.emit_progress = [relay](const json& payload) { relay->post(payload); };
  host.image_path = [image] {
    if (image.empty()) throw UpdateError("Не удалось найти файл запущенной программы");
    return image;
  };
  host.downloads_dir = downloads_dir;
  bool readonly = app.options.automation && g_strcmp0(g_getenv("KESTRUNE_TEST_UPDATE_READONLY"), "1") == 0;
  host.can_replace = [readonly](const std::string& path) { return !readonly && can_replace(path); };
  install_update_commands(app.commands, settings_for(app), std::move(host));
}

}  // namespace kestrune
