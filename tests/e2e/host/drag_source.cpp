// Test helper: a small window at the top left of the screen that offers the files named on
// its command line as a desktop drag (text/uri-list), as a file manager does. A folder named
// there offers every entry in it, in name order: names that are not UTF-8 cannot be passed
// as arguments from a test written in JavaScript.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

static std::vector<std::string> g_uris;

static void on_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> list;
  for (auto& u : g_uris) list.push_back(const_cast<gchar*>(u.c_str()));
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto offer = [](const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    g_uris.push_back(uri);
    g_free(uri);
  };
  for (int i = 1; i < argc; ++i) {
    GDir* dir = g_dir_open(argv[i], 0, nullptr);
    if (!dir) {
      offer(argv[i]);
      continue;
    }
    std::vector<std::string> names;
    while (const gchar* n = g_dir_read_name(dir)) names.emplace_back(n);
    g_dir_close(dir);
    std::sort(names.begin(), names.end());
    for (auto& n : names) offer(std::string(argv[i]) + "/" + n);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), nullptr);
  // The drag is over once the target has read the drop (or refused it): nothing more to offer.
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
