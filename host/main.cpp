// Kestrune Desktop: parse arguments, load the installation configuration, open the window
// (and the files named).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "build_info.h"
#include "config.h"
#include "gtk/app.h"
#include "render_mode.h"

namespace {

void print_help() {
  std::printf(
      "Usage: kestrune [--config FILE] [--automation] [--version] [--help] [FILE...]\n"
      "%s %s: a map workstation for the navigators of raids and expeditions.\n\n"
      "Options:\n"
      "  --config FILE   read the installation configuration from FILE as well\n"
      "                  (after the installed default, the user's file and $KESTRUNE_CONFIG)\n"
      "  --automation    allow driving the window through WebKitWebDriver (tests)\n"
      "  --version       print the version and exit\n"
      "  --help          print this help and exit\n"
      "  --              what follows are files, even if a name starts with '-'\n\n"
      "Files: waypoints, tracks and routes (.gpx, .wpt, .plt, .rte) and tile packages\n"
      "(.sqlitedb, .mbtiles) open as if dropped on the map, once the window has started.\n\n"
      "One copy runs per user's data: a second start brings the running window forward,\n"
      "hands it its files to open, and ends (its other options are not used).\n",
      kestrune::build::kProductName, kestrune::build::kVersion);
}

// A file named on the command line, as an absolute path: relative to the folder the program
// was started in, which a running copy that receives it does not share.
std::string absolute_path(const char* arg) {
  gchar* path = g_canonicalize_filename(arg, nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

// Resolves the /proc/self/exe link, so the result is the folder of the running binary and not the
// working directory. If the link cannot be read, the result is ".", and g_free accepts the null
// `self` left on that path.
std::string exe_dir() {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  gchar* dir = self ? g_path_get_dirname(self) : g_strdup(".");
  std::string out = dir;
  g_free(dir);
  g_free(self);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> config_path;
  kestrune::AppOptions options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (only_files || a.empty() || a[0] != '-') {
      if (!a.empty()) options.files.push_back(absolute_path(argv[i]));
    } else if (a == "--") {
      only_files = true;
    } else if (a == "--version") {
      std::printf("%s %s\n", kestrune::build::kProductName, kestrune::build::kVersion);
      return 0;
    } else if (a == "--help" || a == "-h") {
      print_help();
      return 0;
    } else if (a == "--automation") {
      options.automation = true;
    } else if (a == "--config" && i + 1 < argc) {
      config_path = argv[++i];
    } else if (a.rfind("--config=", 0) == 0) {
      config_path = a.substr(9);
    } else {
      std::fprintf(stderr, "kestrune: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    }
  }

  try {
    std::vector<std::string> used;
    options.config = kestrune::load_config(kestrune::config_sources(exe_dir(), config_path), &used);
    if (used.empty()) std::fprintf(stderr, "kestrune: no configuration file found; network features are off\n");
  } catch (const kestrune::ConfigError& e) {
    std::fprintf(stderr, "kestrune: configuration error in %s\n", e.what());
    return 1;
  }

  // Before GTK and WebKit start: the engine's processes inherit the environment.
  kestrune::prefer_cpu_rendering_without_gpu();
  options.composite_without_gl = kestrune::composite_without_gl();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "kestrune: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?).\n"
                 "Without a desktop, use browser mode: `make serve` and open the printed address.\n");
    return 1;
  }
  return kestrune::run_app(std::move(options));
}
