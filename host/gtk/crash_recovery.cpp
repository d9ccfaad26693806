// When the engine's web process ends on its own (a crash, the memory limit) the window would
// stay blank with the work since the last save out of reach. The host lets the services drop
// what the dead page held open and starts the app page again, which restores the last saved
// state and tells the user. A page that keeps dying is not restarted for ever: after
// kMaxRestarts within kRestartWindowUs the user gets a message instead.
#include <glib.h>

#include <deque>
#include <string>

#include "app.h"

namespace kestrune {
namespace {

constexpr std::size_t kMaxRestarts = 3;
constexpr gint64 kRestartWindowUs = 60 * G_USEC_PER_SEC;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || app.close_started || app.close_finished) return;
  app.bridge.page_gone();
  static std::deque<gint64> restarts;
  gint64 now = g_get_monotonic_time();
  while (!restarts.empty() && now - restarts.front() > kRestartWindowUs) restarts.pop_front();
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash";
  g_printerr("kestrune: the page's process ended (%s)\n", why);
  if (restarts.size() >= kMaxRestarts) {
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(app.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                               "Страница приложения снова и снова завершается с ошибкой. Данные на диске сохранены; "
                               "перезапустите программу.");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  restarts.push_back(now);
  const char* joint = app.options.start_path.find('?') == std::string::npos ? "?" : "&";
  std::string start = std::string(kOrigin) + app.options.start_path + joint + "recovered=" + why;
  webkit_web_view_load_uri(view, start.c_str());
}

}  // namespace

void install_crash_recovery(App& app) {
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
}

}  // namespace kestrune
