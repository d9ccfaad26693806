// Files dragged from the desktop onto the window. The engine shows the page the drag
// (dragenter, dragover, dragleave) but hands it no file contents from a custom-scheme page,
// so the host takes the drop itself: it hands the files over (file_handover.cpp) and the
// page-side script dispatches an ordinary drop event, carrying File objects with name and
// content, at the drop point.
#include <string>
#include <vector>

#include "app.h"
#include "file_handover.h"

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
    if (path) out.emplace_back(path);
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

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  std::vector<std::string> paths = std::move(state().paths);
  state().paths.clear();
  if (paths.empty()) return FALSE;  // not a file drag: the engine handles it
  gtk_drag_finish(context, TRUE, FALSE, time);
  hand_files_to_page(static_cast<App*>(data), std::move(paths), [x, y](const std::string& list) {
    return "window.__KESTRUNE_DROP_FILES__ && window.__KESTRUNE_DROP_FILES__(" + std::to_string(x) + "," +
           std::to_string(y) + "," + list + ");";
  });
  return TRUE;
}

}  // namespace

void install_file_drop(App& app) {
  g_signal_connect(app.view, "drag-data-received", G_CALLBACK(on_data_received), &app);
  g_signal_connect(app.view, "drag-drop", G_CALLBACK(on_drop), &app);
}

}  // namespace kestrune
