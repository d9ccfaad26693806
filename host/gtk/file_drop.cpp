// Files dragged from the desktop onto the window. The engine shows the page the drag
// (dragenter, dragover, dragleave) but hands it no file contents from a custom-scheme page,
// so the host takes the drop itself: it reads the files and the page-side script dispatches
// an ordinary drop event, carrying File objects with name and content, at the drop point.
#include <gio/gio.h>

#include <string>
#include <thread>
#include <vector>

#include "app.h"

namespace kestrune {
namespace {

struct DropState {
  std::vector<std::string> paths;  // local files of the drag over the view, as last offered
};

DropState& state() {
  static DropState s;
  return s;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path && g_file_test(path, G_FILE_TEST_IS_REGULAR)) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

void on_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer) {
  if (gtk_selection_data_get_length(data) >= 0) {
    auto paths = local_paths(data);
    if (!paths.empty()) state().paths = std::move(paths);
  }
}

std::string base64(const std::string& bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = b;
  g_free(b);
  return out;
}

void deliver(App* app, int x, int y, std::vector<std::string> paths) {
  std::thread([app, x, y, paths = std::move(paths)] {
    nlohmann::json files = nlohmann::json::array();
    for (const std::string& p : paths) {
      gchar* contents = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(p.c_str(), &contents, &length, nullptr)) continue;
      gchar* name = g_path_get_basename(p.c_str());
      files.push_back({{"name", name}, {"base64", base64(std::string(contents, length))}});
      g_free(name);
      g_free(contents);
    }
    auto* script = new std::string("window.__KESTRUNE_DROP_FILES__ && window.__KESTRUNE_DROP_FILES__(" +
                                   std::to_string(x) + "," + std::to_string(y) + "," + files.dump() + ");");
    struct Job { App* app; std::string* script; };
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
      auto* job = static_cast<Job*>(p);
      if (view_shows_app(job->app->view)) {
        webkit_web_view_evaluate_javascript(job->app->view, job->script->c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      }
      delete job->script;
      delete job;
      return G_SOURCE_REMOVE;
    }, new Job{app, script}, nullptr);
  }).detach();
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  std::vector<std::string> paths = std::move(state().paths);
  state().paths.clear();
  if (paths.empty()) return FALSE;  // not a file drag: the engine handles it
  gtk_drag_finish(context, TRUE, FALSE, time);
  deliver(static_cast<App*>(data), x, y, std::move(paths));
  return TRUE;
}

}  // namespace

void install_file_drop(App& app) {
  g_signal_connect(app.view, "drag-data-received", G_CALLBACK(on_data_received), &app);
  g_signal_connect(app.view, "drag-drop", G_CALLBACK(on_drop), &app);
}

}  // namespace kestrune
