// The app's own URI scheme: kestrune://app/<key> serves the embedded asset table, and
// POST kestrune://app/__host/write-file takes a byte file from the page as the body, and
// kestrune://app/__tiles/<id>/<z>/<x>/<y> serves a tile of an opened package (tiles_read_service.cpp).
#include <libsoup/soup.h>

#include <string>

#include "assets.h"
#include "path_text.h"
#include "app.h"

namespace kestrune {
namespace {

// Ends the request as a failed load, with no HTTP status for the page to read. The error remains
// ours after the call, hence the free.
void finish_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers with a real status and a plain text body, so the page's script can read the reason. The
// length is in bytes, not letters: "Только POST" is 11 characters but 17 bytes in UTF-8.
// g_bytes_new copies the text, so a temporary string will do.
void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_write_file(App& app, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, "X-Kestrune-Token") : nullptr;
  const char* encoded_path = headers ? soup_message_headers_get_one(headers, "X-Kestrune-Path") : nullptr;
  // The null check on the token must stand before the comparison, since a std::string cannot be
  // compared with a null pointer.
  if (view != app.view || !view_shows_app(view) || !token || app.token != token) {
    finish_text(request, 403, "Запись запрещена: запрос не от страницы приложения");
    return;
  }
  // The path comes percent-encoded, so that a header can carry letters outside ASCII: "%D0%B0.gpx"
  // becomes "а.gpx". A missing header or a malformed escape gives null, which goes on as an empty
  // path.
  gchar* decoded = encoded_path ? g_uri_unescape_string(encoded_path, nullptr) : nullptr;
  std::string path = decoded ? decoded : "";
  g_free(decoded);

  // finish_text goes along as the way to answer, so this function does not finish the request
  // itself.
  write_request_body(request, path_from_text(path), finish_text);
}

void serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
  std::optional<std::string> key = asset_key_for_path(path);
  std::optional<Asset> asset;
  try {
    // With no key the asset stays empty and ends as "not found" below. An exception is caught here
    // because it must not unwind into WebKit's C callback.
    if (key) asset = load_asset(embedded_assets(), *key);
  } catch (const std::exception& e) {
    finish_error(request, G_IO_ERROR_FAILED, std::string("Встроенный файл повреждён: ") + path);
    return;
  }
  if (!asset) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "Нет такого встроенного файла: " + path);
    return;
  }
  // The bytes move to the heap because the stream may be read after this function returns; the
  // last reference to the GBytes deletes the string, and nothing is copied.
  auto* bytes_holder = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_holder->data(), bytes_holder->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes_holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  // A prefix test, so a type with a parameter after it, such as "text/html; charset=utf-8",
  // matches too.
  if (g_str_has_prefix(asset->mime.c_str(), "text/html")) {
    // No frames and no plug-in objects in the app's pages: a frame of the app's own origin
    // (srcdoc, blob:) could reach the services through window.top.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", "frame-src 'none'; object-src 'none'");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Checked on the whole address, because the path alone does not tell which host was asked for.
  if (!is_app_uri(uri)) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, std::string("Неизвестный адрес: ") + uri);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string p = path ? path : "/";
  if (p == "/__host/write-file") {
    // A null method is refused with 405 as well.
    if (method && g_str_equal(method, "POST")) {
      serve_write_file(app, request);
    } else {
      finish_text(request, 405, "Только POST");
    }
    return;
  }
  if (g_str_has_prefix(p.c_str(), "/__tiles/")) {
    // "/__tiles/" is 9 characters, so "/__tiles/a/3/4/2" is passed on as "a/3/4/2".
    serve_package_tile(app, request, p.substr(9));
    return;
  }
  serve_asset(request, p);
}

}  // namespace

// WebKit keeps the bare pointer to `app` for its callbacks, with no destroy notify, so `app` must
// outlive the requests.
void register_scheme(App& app) {
  webkit_web_context_register_uri_scheme(app.context, kScheme, on_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace kestrune
