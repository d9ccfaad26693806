#include "app.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "build_info.h"
#include "page_font.h"
#include "page_bridge_js.h"
#include "single_instance.h"

namespace kestrune {

bool open_external_url(App& app, const std::string& url);  // services.cpp

namespace {

std::string make_token() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

std::string page_bridge_script(const App& app) {
  std::string s = kPageBridgeJs;
  auto replace = [&s](const std::string& marker, const std::string& value) {
    std::size_t at = s.find(marker);
    if (at != std::string::npos) s.replace(at, marker.size(), value);
  };
  // The JSON dump escapes every character that could end the literal early.
  replace("/*TOKEN*/''", nlohmann::json(app.token).dump());
  replace("/*APP_ROOT*/''", nlohmann::json(kAppRoot).dump());
  replace("/*CONFIG*/{}", app.options.config.dump(-1, ' ', true));
  replace("/*PAGE_FONT_INSTALLED*/true", font_family_installed(kPageFontFamily) ? "true" : "false");
  return s;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  App& app = *static_cast<App*>(data);
  webkit_script_message_reply_ref(reply);
  // The answer is made in the context the message came in; a context of our own that dies
  // right after the reply crashed the engine on large answers.
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Reply answer([reply, ctx](bool ok, const std::string& text) {
    if (ok) {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  });
  if (!view_shows_app(app.view) || !jsc_value_is_string(value)) {
    answer.fail("Службы хоста доступны только странице приложения");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("token") || parsed["token"] != app.token) {
    answer.fail("Службы хоста доступны только странице приложения");
    return TRUE;
  }
  app.bridge.dispatch(message, answer);
  return TRUE;
}

std::string scheme_of(const char* uri) {
  gchar* s = uri ? g_uri_parse_scheme(uri) : nullptr;
  std::string out = s ? s : "";
  g_free(s);
  for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

// Keeps every frame on the app's own pages: only kestrune://app/ loads. about:blank,
// about:srcdoc and blob: documents would have the app's origin, and with it the reach of the
// services, without being the app. A data: address (the page's download fallback) is saved
// as a download, never shown in place of the app. Links the user follows to the outside
// world go to the desktop's default handler instead; anything else is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  App& app = *static_cast<App*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (is_app_uri(uri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (scheme_of(uri) == "data") {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
  }
  if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (open_external_url(app, uri)) g_message("opened outside the app: %s", uri);
  }
  g_message("navigation refused: %s", uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The engine's own menu offers Back, Forward, Stop and Reload, and a reload throws away what
// the page has not saved yet. Text fields keep a menu with the editing entries only; with the
// developer tools on, "Inspect Element" stays as well.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  const bool editable = webkit_hit_test_result_context_is_editable(hit);
  const bool inspect = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
  std::vector<WebKitContextMenuItem*> kept;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        if (editable) kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        if (inspect) kept.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
        break;
      default: break;
    }
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  return kept.empty();  // TRUE: no menu at all
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kestrune");
  webkit_application_info_set_version(info, build::kVersionMajor, build::kVersionMinor, build::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

WebKitWebContext* make_context() {
  std::string data_dir = app_data_dir();
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + build::kAppId;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One page and no navigation: the browser model's memory cache mostly keeps map tiles the
  // map has already let go of, decoded, tens of MB. This one keeps fewer such (and a smaller
  // HTTP cache on disk) but still answers tiles seen before without asking the server again;
  // the document viewer model would fetch them anew every time.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  return ctx;
}

// Benchmark hook (KESTRUNE_BENCH_EXIT_ON_READY): once the page reports ready and has
// painted a frame, print "ready" and quit, so start-up can be timed from outside.
void on_bench_ready(GObject* view, GAsyncResult* result, gpointer data) {
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (v) {
    gchar* t = jsc_value_to_string(v);
    if (g_getenv("KESTRUNE_BENCH_VERBOSE")) std::fprintf(stderr, "%s\n", t);
    g_free(t);
    g_object_unref(v);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  g_application_quit(G_APPLICATION(static_cast<App*>(data)->gapp));
}

// Waits from the commit on, not for the load to finish: tiles are not part of start-up.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* wait_ready =
      "await new Promise((done) => { const check = () => document.documentElement.dataset.ready === '1'"
      " ? requestAnimationFrame(() => requestAnimationFrame(done)) : setTimeout(check, 2); check(); });"
      " return JSON.stringify({ now: performance.now(), res: performance.getEntriesByType('resource').map((r) => "
      "[r.name.slice(15), Math.round(r.startTime), Math.round(r.responseEnd)]), nav: "
      "performance.getEntriesByType('navigation').map((n) => [n.responseEnd, n.domInteractive, "
      "n.domContentLoadedEventEnd]) });";
  webkit_web_view_call_async_javascript_function(view, wait_ready, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_bench_ready, data);
}

// Closing the window: let the page finish its saving first, then quit. A page that does
// not answer within kCloseGraceMs does not keep the window open.
constexpr guint kCloseGraceMs = 4000;

void finish_close(App& app) {
  if (app.close_finished) return;
  app.close_finished = true;
  gtk_widget_destroy(app.window);
}

void on_before_close_done(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (v) g_object_unref(v);
  if (error) {
    g_warning("page did not confirm its saving before close: %s", error->message);
    g_error_free(error);
  }
  finish_close(*static_cast<App*>(data));
}

// The one way the program ends on a request: the window's close button and the signals alike.
void begin_close(App& app) {
  if (app.close_started) return;
  app.close_started = true;
  if (!view_shows_app(app.view)) {
    finish_close(app);
    return;
  }
  webkit_web_view_call_async_javascript_function(
      app.view, "if (window.__KESTRUNE_BEFORE_CLOSE__) await window.__KESTRUNE_BEFORE_CLOSE__(); return true;", -1,
      nullptr, nullptr, nullptr, nullptr, on_before_close_done, &app);
  g_timeout_add(
      kCloseGraceMs,
      [](gpointer p) -> gboolean {
        finish_close(*static_cast<App*>(p));
        return G_SOURCE_REMOVE;
      },
      &app);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  begin_close(*static_cast<App*>(data));
  return TRUE;
}

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) close like the window does, saving
// first; a second one while closing ends at once.
gboolean on_end_signal(gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.close_started) {
    finish_close(app);
  } else {
    g_message("closing on a signal: letting the page save first");
    begin_close(app);
  }
  return G_SOURCE_CONTINUE;
}

void install_end_signals(App& app) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_end_signal, &app);
}

// The copy of the program that is already running for this user's data keeps it. Through
// the session bus this start brings that copy's window forward and ends; without a bus (or
// across buses) the lock on the data folder still keeps a second copy from running.
// Returns the exit status when this start is not the one to run.
std::optional<int> start_as_only_copy(App& app) {
  std::string id = instance_app_id();
  app.gapp = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.gapp), nullptr, &error)) {
    g_warning("cannot register %s on the session bus: %s", id.c_str(), error->message);
    g_error_free(error);
  }
  if (g_application_get_is_remote(G_APPLICATION(app.gapp))) {
    forward_to_running_copy(G_APPLICATION(app.gapp), app.options.files);
    g_object_unref(app.gapp);
    if (app.options.files.empty()) {
      std::fprintf(stderr,
                   "kestrune: %s is already running; its window is brought forward "
                   "(the options of this start are not used)\n",
                   build::kProductName);
    } else {
      std::fprintf(stderr,
                   "kestrune: %s is already running; its window is brought forward and opens "
                   "the %zu file(s) (the other options of this start are not used)\n",
                   build::kProductName, app.options.files.size());
    }
    return 0;
  }
  if (lock_data_folder()) return std::nullopt;
  std::fprintf(stderr, "kestrune: %s is already running for this user (%s is in use); this copy ends%s\n",
               build::kProductName, app_data_dir().c_str(),
               app.options.files.empty() ? "" : " without opening its files (no session bus reaches the running copy)");
  std::string text = std::string(build::kProductName) +
                     " уже запущен. Вторая копия не открывается: две копии в одной рабочей папке "
                     "перезаписали бы работу друг друга. Перейдите в окно, которое уже открыто.";
  if (app.test.canned_dialogs()) {
    app.test.next_dialog_answer("message", {{"text", text}});
  } else {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), build::kProductName);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
  g_object_unref(app.gapp);
  return 1;
}

}  // namespace

bool view_shows_app(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return is_app_uri(uri);
}

void install_policies(App& app) {
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

int run_app(AppOptions options) {
  App app;
  app.options = std::move(options);
  app.token = make_token();
  app.test.load_from_environment();
  std::optional<int> second = start_as_only_copy(app);
  if (second) return *second;

  app.context = make_context();
  if (app.options.automation) {
    webkit_web_context_set_automation_allowed(app.context, TRUE);
    g_signal_connect(app.context, "automation-started", G_CALLBACK(on_automation_started), &app);
  }
  register_scheme(app);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string app_pages = kAppRoot + "*";
  const char* allow[] = {app_pages.c_str(), nullptr};
  std::string script = page_bridge_script(app);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content, "script-message-with-reply-received::kestrune", G_CALLBACK(on_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kestrune", nullptr);

  app.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "user-content-manager", content,
                                   "is-controlled-by-automation", app.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("KESTRUNE_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Outside services (address search, routing, tiles) ask programs to name themselves; the
  // engine's own agent gains the product token the page would otherwise have to send.
  // "0.6" is the product token those services know, not the application's version.
  webkit_settings_set_user_agent_with_application_details(settings, "Kestrune", "0.6");
  // No GPU: the compositor would only add Mesa's software rasteriser (render_mode.h).
  if (app.options.composite_without_gl) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  install_services(app);
  install_policies(app);
  install_file_drop(app);
  install_crash_recovery(app);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(app.window, build::kWindowLabel);
  gtk_window_set_role(GTK_WINDOW(app.window), build::kWindowLabel);
  std::string title = std::string("🧭 ") + build::kProductName + " v" + build::kVersion;
  gtk_window_set_title(GTK_WINDOW(app.window), title.c_str());
  gtk_window_set_icon_name(GTK_WINDOW(app.window), build::kAppId);
  gtk_window_set_default_size(GTK_WINDOW(app.window), build::kWindowWidth, build::kWindowHeight);
  GdkGeometry min{};
  min.min_width = build::kWindowMinWidth;
  min.min_height = build::kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(app.window), TRUE);
  gtk_window_set_decorated(GTK_WINDOW(app.window), TRUE);
  gtk_window_set_deletable(GTK_WINDOW(app.window), TRUE);
  gtk_window_set_keep_above(GTK_WINDOW(app.window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(app.window), FALSE);
  gtk_window_set_position(GTK_WINDOW(app.window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  g_signal_connect(app.window, "delete-event", G_CALLBACK(on_delete), &app);
  install_end_signals(app);
  // The view asks to close (window.close(), or an automation session ending): end the process.
  g_signal_connect_swapped(app.view, "close", G_CALLBACK(gtk_widget_destroy), app.window);
  gtk_application_add_window(app.gapp, GTK_WINDOW(app.window));
  install_file_open(app);

  if (g_getenv("KESTRUNE_BENCH_EXIT_ON_READY"))
    g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  std::string start = std::string(kOrigin) + app.options.start_path;
  webkit_web_view_load_uri(app.view, start.c_str());
  gtk_widget_show_all(app.window);
  gtk_window_present(GTK_WINDOW(app.window));
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
  // A later start of the program brings this window forward (see instance_app_id).
  g_signal_connect_swapped(app.gapp, "activate", G_CALLBACK(gtk_window_present), app.window);
  // The application ends when its window is gone.
  g_application_run(G_APPLICATION(app.gapp), 0, nullptr);
  g_object_unref(app.gapp);
  return 0;
}

}  // namespace kestrune
