// Files given to the program to open: on its command line, or on the command line of a later
// start, which the running copy receives through the session bus (the application's "open").
// They open in the page as a drop of them would. The page takes them once its load has
// finished (the bridge is there); the bridge holds them until the page's start-up is done, so
// that the session restored at start-up does not replace what they load.
#include <string>
#include <vector>

#include "app.h"
#include "file_handover.h"

namespace kestrune {
namespace {

void hand_over_waiting(App& app) {
  if (!app.page_loaded || app.files_to_open.empty()) return;
  std::vector<std::string> paths = std::move(app.files_to_open);
  app.files_to_open.clear();
  hand_files_to_page(&app, std::move(paths), [](const std::string& list) {
    return "window.__KESTRUNE_OPEN_FILES__ && window.__KESTRUNE_OPEN_FILES__(" + list + ");";
  });
}

// A reload (the crash recovery's) starts the page anew: files wait for it again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (event == WEBKIT_LOAD_STARTED) app.page_loaded = false;
  if (event != WEBKIT_LOAD_FINISHED || !view_shows_app(view)) return;
  app.page_loaded = true;
  hand_over_waiting(app);
}

// A later start with files: they come here as GFiles made in that start, absolute already.
// One that is no local file is passed on by its address, which the page reports as not found.
void on_open(GApplication*, GFile** files, gint n_files, gchar*, gpointer data) {
  App& app = *static_cast<App*>(data);
  for (gint i = 0; i < n_files; ++i) {
    gchar* path = g_file_get_path(files[i]);
    gchar* text = path ? path : g_file_get_uri(files[i]);
    app.files_to_open.emplace_back(text);
    g_free(text);
  }
  gtk_window_present(GTK_WINDOW(app.window));
  hand_over_waiting(app);
}

}  // namespace

void install_file_open(App& app) {
  app.files_to_open = app.options.files;
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.gapp, "open", G_CALLBACK(on_open), &app);
}

}  // namespace kestrune
