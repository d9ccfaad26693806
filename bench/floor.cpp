// The floor for start-up: a bare GTK window holding a WebKitWebView that loads an empty
// page from a custom scheme, and prints "ready" after its first frame, like the host's
// benchmark hook does; before that, the page's timing record on stderr, in the hook's form.
// It chooses the rendering mode by the host's rule, so both draw the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "render_mode.h"

static void on_request(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!DOCTYPE html><html><body></body></html>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_done(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (v) {
    gchar* timing = jsc_value_to_string(v);
    std::fprintf(stderr, "%s\n", timing);
    g_free(timing);
    g_object_unref(v);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main_quit();
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  webkit_web_view_call_async_javascript_function(
      view,
      "await new Promise((d) => { const c = () => document.readyState === 'complete'"
      " ? requestAnimationFrame(() => requestAnimationFrame(d)) : setTimeout(c, 2); c(); });"
      " return JSON.stringify({ now: performance.now(), nav: performance.getEntriesByType('navigation')"
      ".map((n) => [n.responseEnd, n.domInteractive, n.domContentLoadedEventEnd]) });",
      -1, nullptr, nullptr, nullptr, nullptr, on_done, nullptr);
}

int main(int argc, char** argv) {
  kestrune::prefer_cpu_rendering_without_gpu();
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(ctx, "floor", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(ctx), "floor");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://bench/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
