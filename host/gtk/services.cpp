// The services granted to the page besides the file service: dialog, path, opener, event;
// and the worker pool that runs file work off the main thread.
#include <string>

#include "app.h"
#include "fs_ops.h"
#include "fs_service.h"
#include "path_text.h"
#include "single_instance.h"
#include "tiles_write_service.h"
#include "update_service.h"
#include "worker_pool.h"

namespace kestrune {
namespace {

using json = nlohmann::json;

std::string opt_string(const json& args, const char* name) {
  return args.is_object() && args.contains(name) && args[name].is_string() ? args[name].get<std::string>() : "";
}

// GTK patterns are case-sensitive; a filter for "gpx" must also take "GPX" and "Gpx".
void add_case_insensitive_pattern(GtkFileFilter* filter, const std::string& ext) {
  std::string pattern = "*.";
  for (unsigned char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  gtk_file_filter_add_pattern(filter, pattern.c_str());
}

void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const json& f : args["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, opt_string(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const json& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
        else add_case_insensitive_pattern(filter, ext);
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// The default path is a folder, a file name, or a folder plus a file name.
// default_path: the bytes of the path (path_text.h).
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  if (default_path.empty() || default_path.find('\0') != std::string::npos) return;
  if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(default_path.c_str());
  gchar* base = g_path_get_basename(default_path.c_str());
  if (g_path_is_absolute(default_path.c_str()) && g_file_test(dir, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, dir);
  }
  // The proposed name is shown text (UTF-8), not a file-system name.
  if (saving) gtk_file_chooser_set_current_name(chooser, path_for_display(base).c_str());
  else if (g_file_test(default_path.c_str(), G_FILE_TEST_EXISTS))
    gtk_file_chooser_set_filename(chooser, default_path.c_str());
  g_free(dir);
  g_free(base);
}

// A canned dialog answer stands for the file name GTK would give: a path text or {"path"} holds
// the name's bytes as UTF-8, {"pathHex"} any bytes (a name that is not UTF-8). It reaches the
// page the way a real answer does.
json canned_path_answer(const json& answer) {
  std::string bytes;
  if (answer.is_string()) bytes = answer.get<std::string>();
  else if (answer.is_object() && answer.contains("path") && answer["path"].is_string())
    bytes = answer["path"].get<std::string>();
  else if (answer.is_object() && answer.contains("pathHex") && answer["pathHex"].is_string()) {
    const std::string hex = answer["pathHex"].get<std::string>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(g_ascii_xdigit_value(hex[i]) * 16 + g_ascii_xdigit_value(hex[i + 1])));
    }
  } else {
    return answer;  // cancel (null), or whatever the test wants the page to see
  }
  return answer.is_object() ? json{{"path", path_to_text(bytes)}} : json(path_to_text(bytes));
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) answer = path_to_text(path);
    g_free(path);
  }
  reply->ok(answer);
  delete reply;
  g_object_unref(dialog);
}

void file_dialog(App& app, const json& args, const Reply& reply, bool saving) {
  if (app.test.canned_dialogs()) {
    reply.ok(canned_path_answer(app.test.next_dialog_answer(saving ? "save" : "open", args)));
    return;
  }
  std::string title = opt_string(args, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? (saving ? "Сохранить файл" : "Открыть файл") : title.c_str(), GTK_WINDOW(app.window),
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, saving ? "Сохранить" : "Открыть", "Отмена");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  apply_default_path(chooser, path_from_text(opt_string(args, "defaultPath")), saving);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), new Reply(reply));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageReply {
  Reply reply;
  bool question;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* held = static_cast<MessageReply*>(data);
  held->reply.ok(held->question ? json(response == GTK_RESPONSE_YES) : json(nullptr));
  delete held;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

MessageReply* make_message_reply(const Reply& reply, bool question) { return new MessageReply{reply, question}; }

void message_dialog(App& app, const json& args, const Reply& reply, bool question) {
  if (app.test.canned_dialogs()) {
    json answer = app.test.next_dialog_answer(question ? "ask" : "message", args);
    reply.ok(question ? json(answer.is_boolean() && answer.get<bool>()) : json(nullptr));
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(app.window), GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
      question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", opt_string(args, "text").c_str());
  std::string title = opt_string(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Kestrune Desktop" : title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), make_message_reply(reply, question));
  gtk_widget_show(dialog);
}

bool allowed_external_url(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  std::string s = scheme ? scheme : "";
  g_free(scheme);
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

void launch_uri(App& app, const std::string& uri, const Reply& reply) {
  if (app.test.log_opener(uri)) {
    reply.ok(nullptr);
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string msg = std::string("Не удалось открыть: ") + error->message;
    g_error_free(error);
    reply.fail(msg);
    return;
  }
  reply.ok(nullptr);
}

}  // namespace

bool open_external_url(App& app, const std::string& url) {
  if (!allowed_external_url(url)) return false;
  launch_uri(app, url, Reply::ignored());
  return true;
}

WorkerPool& file_workers() {
  static WorkerPool* pool = new WorkerPool(kFileWorkerThreads);  // lives as long as the process
  return *pool;
}

namespace {

// Answers a finished job on the main loop.
void answer_on_main_loop(Reply reply, bool ok, json result, std::string error) {
  struct Done {
    Reply reply;
    bool ok;
    json result;
    std::string error;
  };
  auto* done = new Done{std::move(reply), ok, std::move(result), std::move(error)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* d = static_cast<Done*>(p);
        if (d->ok) d->reply.ok(d->result);
        else d->reply.fail(d->error);
        delete d;
        return G_SOURCE_REMOVE;
      },
      done, nullptr);
}

// Test-only switches of the file writer (KESTRUNE_TEST_WRITE_LOG, KESTRUNE_TEST_UNSAFE_WRITES).
void load_write_test_options() {
  fs::WriteTestOptions options;
  if (const char* f = g_getenv("KESTRUNE_TEST_WRITE_LOG"); f && *f) options.start_log = f;
  if (const char* v = g_getenv("KESTRUNE_TEST_UNSAFE_WRITES"); v && *v && g_strcmp0(v, "0") != 0) options.unsafe = true;
  if (!options.unsafe && options.start_log.empty()) return;
  if (options.unsafe) g_warning("KESTRUNE_TEST_UNSAFE_WRITES is set: files are written without a temporary copy");
  fs::set_write_test_options(std::move(options));
}

// Benchmark hook (KESTRUNE_BENCH_STALLS): reports on stderr each new longest gap of the main
// loop beyond 50 ms, so bench/write-stall.mjs can show how long the window could not answer.
void watch_main_loop_stalls() {
  if (!g_getenv("KESTRUNE_BENCH_STALLS")) return;
  static gint64 last = g_get_monotonic_time(), longest = 0;
  g_timeout_add(
      5,
      [](gpointer) -> gboolean {
        gint64 now = g_get_monotonic_time();
        if (now - last > longest && now - last > 50000) {
          longest = now - last;
          g_printerr("main loop stalled %.0f ms\n", longest / 1000.0);
        }
        last = now;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

}  // namespace

void run_on(WorkerPool& pool, std::function<json()> work, Reply reply) {
  pool.push([work = std::move(work), reply]() mutable {
    try {
      json result = work();
      answer_on_main_loop(std::move(reply), true, std::move(result), {});
    } catch (const std::exception& e) {
      answer_on_main_loop(std::move(reply), false, nullptr, e.what());
    }
  });
}

void offload_to_worker(std::function<json()> work, Reply reply) {
  run_on(file_workers(), std::move(work), std::move(reply));
}

namespace {

// Tile fetches wait on the network for up to 30 s each; they get threads of their own so the
// file workers stay free for the package's writes.
void offload_to_network(std::function<json()> work, Reply reply) {
  static WorkerPool* pool = new WorkerPool(kTileFetchThreads);  // lives as long as the process
  run_on(*pool, std::move(work), std::move(reply));
}

}  // namespace

void write_request_body(WebKitURISchemeRequest* request, const std::string& path, FinishRequest finish) {
  // The body stream is taken here; reading it (hundreds of MB for a tile package) happens on a
  // worker, straight into the file, so the window never waits for the copy.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  file_workers().push([request, path, body, finish] {
    struct Done {
      WebKitURISchemeRequest* request;
      GInputStream* body;
      FinishRequest finish;
      std::string error;
    };
    auto* done = new Done{request, body, finish, {}};
    try {
      fs::write_atomic(path, [&](char* buf, std::size_t cap) -> std::size_t {
        if (!body) return 0;
        gssize n = g_input_stream_read(body, buf, cap, nullptr, nullptr);
        if (n < 0) throw fs::FsError("Не удалось принять данные для «" + path_for_display(path) + "»");
        return static_cast<std::size_t>(n);
      });
    } catch (const std::exception& e) {
      done->error = e.what();
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Done*>(p);
          d->finish(d->request, d->error.empty() ? 200 : 500, d->error);
          if (d->body) g_object_unref(d->body);  // the engine's objects are let go on its own thread
          g_object_unref(d->request);
          delete d;
          return G_SOURCE_REMOVE;
        },
        done, nullptr);
  });
}

void install_services(App& app) {
  load_write_test_options();
  watch_main_loop_stalls();
  Bridge& b = app.bridge;
  install_fs_service(b, offload_to_worker);
  auto ledger = std::make_shared<DownloadLedger>(app_data_dir() + "/tile-downloads");
  install_tiles_write_service(b, offload_to_worker, offload_to_network, ledger);
  install_tile_leftovers_service(b, offload_to_worker, ledger);
  install_credentials_service(b, app.options.automation);
  install_tiles_read_service(app);
  install_gnss_service(app);
  b.add("dialog", "open", [&app](const json& a, const Reply& r) { file_dialog(app, a, r, false); });
  b.add("dialog", "save", [&app](const json& a, const Reply& r) { file_dialog(app, a, r, true); });
  b.add("dialog", "message", [&app](const json& a, const Reply& r) { message_dialog(app, a, r, false); });
  b.add("dialog", "ask", [&app](const json& a, const Reply& r) { message_dialog(app, a, r, true); });
  b.add("path", "documentDir", [](const json&, const Reply& r) {
    const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    // Without an XDG documents entry GLib answers nothing; ~/Documents is the usual place.
    std::string path = docs ? docs : std::string(g_get_home_dir()) + "/Documents";
    r.ok(path_to_text(path));
  });
  b.add("opener", "openUrl", [&app](const json& a, const Reply& r) {
    std::string url = string_arg(a, "url");
    if (!allowed_external_url(url)) {
      r.fail("Открывать можно только адреса http, https, mailto и tel");
      return;
    }
    launch_uri(app, url, r);
  });
  b.add("opener", "openPath", [&app](const json& a, const Reply& r) {
    std::string path = path_from_text(string_arg(a, "path"));
    if (path.find('\0') != std::string::npos || !g_path_is_absolute(path.c_str()) ||
        !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      r.fail("Папка не найдена: " + path_for_display(path));
      return;
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string u = uri ? uri : "";
    g_free(uri);
    launch_uri(app, u, r);
  });
  b.add("event", "emit", [&app](const json& a, const Reply& r) {
    emit_to_page(app, string_arg(a, "event"), a.contains("payload") ? a["payload"] : json(nullptr));
    r.ok(nullptr);
  });
  install_update_service(app);
  app.commands.install_into(b);
}

void emit_to_page(App& app, const std::string& event, const json& payload) {
  std::string script = "window.__KESTRUNE_DISPATCH__ && window.__KESTRUNE_DISPATCH__(" + safe_dump(json(event)) + "," +
                       safe_dump(payload) + ");";
  webkit_web_view_evaluate_javascript(app.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kestrune
