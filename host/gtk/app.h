// The window `main`, its web view and everything the page is granted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "bridge.h"
#include "test_hooks.h"

namespace kestrune {

struct AppOptions {
  nlohmann::json config;
  bool automation = false;
  std::string start_path = "/index.html";
  std::vector<std::string> files;     // absolute paths given on the command line, to open
  bool composite_without_gl = false;  // see render_mode.h
};

struct App {
  AppOptions options;
  std::string token;  // shared only with the injected script; proves a message comes from it
  Bridge bridge;
  Commands commands;
  TestHooks test;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  GtkApplication* gapp = nullptr;
  std::vector<std::string> files_to_open;  // handed over once the page has loaded (file_open.cpp)
  bool page_loaded = false;
  bool close_started = false;   // the page has been asked to finish its saving
  bool close_finished = false;  // the window is gone
};

inline constexpr const char* kScheme = "kestrune";
inline constexpr const char* kOrigin = "kestrune://app";
// Every address of the app's own pages starts with this.
inline const std::string kAppRoot = std::string(kOrigin) + "/";
inline bool is_app_uri(const char* uri) { return uri && g_str_has_prefix(uri, kAppRoot.c_str()); }

// True when the view shows a document of the app's own origin.
bool view_shows_app(WebKitWebView* view);

class WorkerPool;
// Runs work on one of the pool's threads and answers on the main loop (a thrown error
// becomes the failure text). services.cpp
void run_on(WorkerPool& pool, std::function<nlohmann::json()> work, Reply reply);
// Runs work on a file worker and answers on the main loop.
void offload_to_worker(std::function<nlohmann::json()> work, Reply reply);
// Writes the body of a write-file request to path (bytes) on a worker, reading it there, and
// calls finish(request, status, error text) on the main loop. services.cpp
using FinishRequest = void (*)(WebKitURISchemeRequest* request, int status, const std::string& text);
void write_request_body(WebKitURISchemeRequest* request, const std::string& path, FinishRequest finish);

void register_scheme(App& app);
void install_services(App& app);
// The credentials service (credentials_service.cpp): get, set, remove a secret by account.
void install_credentials_service(Bridge& bridge, bool automation);
void install_policies(App& app);
void install_file_drop(App& app);
// Opens the files given to this copy and those a later start hands over (file_open.cpp).
void install_file_open(App& app);
// Starts the page again when the engine's web process ends on its own (crash_recovery.cpp).
void install_crash_recovery(App& app);
// The reading side of the `tiles` service and its tiles at kestrune://app/__tiles/<rest>.
// tiles_read_service.cpp
void install_tiles_read_service(App& app);
void serve_package_tile(App& app, WebKitURISchemeRequest* request, const std::string& rest);
// The receiver's fixes from gpsd or a serial device, as events (gnss_service.cpp).
void install_gnss_service(App& app);
// Calls the page's event dispatcher with one event.
void emit_to_page(App& app, const std::string& event, const nlohmann::json& payload);

int run_app(AppOptions options);

}  // namespace kestrune
