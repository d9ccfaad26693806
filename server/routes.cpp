#include "routes.h"

#include <chrono>

#include "binding.h"
#include "catalog.h"
#include "client_address.h"
#include "connection_server.h"
#include "http_util.h"
#include "live_handlers.h"
#include "releases.h"
#include "request_body.h"
#include "sync_handlers.h"
#include "tile_proxy.h"

namespace kestrune::server {

namespace {

// A request runs on one worker thread from routing to logging.
thread_local std::chrono::steady_clock::time_point request_start;

// Every body but a push's.
constexpr uint64_t kSmallBodyLimit = 1024 * 1024;

using Handler = void (*)(Context&, const httplib::Request&, httplib::Response&);

httplib::Server::Handler bind(Context& ctx, Handler h) {
  return [&ctx, h](const httplib::Request& req, httplib::Response& res) { h(ctx, req, res); };
}

// A POST route whose body is read here, to the limit whatever its framing; httplib's own reading
// would take a chunked body of any size.
httplib::Server::HandlerWithContentReader bind_body(Context& ctx, Handler h) {
  return [&ctx, h](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    httplib::Request with_body = req;
    if (read_body(with_body, res, read, kSmallBodyLimit)) h(ctx, with_body, res);
  };
}

bool reads_body(const httplib::Request& req) { return req.has_header("Transfer-Encoding") || content_length(req) > 0; }

// One address with two roles: a request with an id and any POST are reports, and the rest get a
// short status answer. A GET with only lat and lon therefore gets the status, not an error about
// the id.
void handle_root(Context& ctx, const httplib::Request& req, httplib::Response& res) {
  // Phone tracking apps send their OsmAnd reports to the server's root address.
  if (req.has_param("id") || req.has_param("deviceid") || req.method == "POST") return handle_report(ctx, req, res);
  reply_json(res, 200, {{"ok", true}, {"server", "kestrune-server"}, {"version", KESTRUNE_SERVER_VERSION}});
}

}  // namespace

void install_routes(httplib::Server& server, Context& ctx, LogSink log) {
  const std::vector<std::string>& origins = ctx.settings.allowed_origins;
  server.set_payload_max_length(static_cast<size_t>(ctx.settings.max_document_bytes) + 64 * 1024);

  server.set_pre_routing_handler([&ctx, &origins](const httplib::Request& req, httplib::Response& res) {
    request_start = std::chrono::steady_clock::now();
    // Behind a trusted proxy the client is the one it forwards for: the log, the per-client limits
    // and the handlers all read remote_addr. httplib hands this hook the request it owns as const.
    if (!ctx.settings.trusted_proxies.empty())
      const_cast<httplib::Request&>(req).remote_addr = client_address(ctx.settings.trusted_proxies, req);
    apply_cors(origins, req, res);
    if (req.method == "OPTIONS") {
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    // httplib would read the body of these into memory before finding no route.
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      close_after_this_request();
      reply_error(res, 405, "Этот метод здесь не поддерживается");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only a push carries a large body; anything else that announces one is refused unread.
    if (req.path != "/api/sync/push" && content_length(req) > kSmallBodyLimit) {
      reply_body_fault(res, BodyFault::TooLarge);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A GET's body is never read: what follows it is not a next request.
    if (req.method != "POST" && reads_body(req)) close_after_this_request();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([&origins](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
        apply_cors(origins, req, res);
        switch (res.status) {
          case 404: reply_error(res, 404, "Нет такого адреса"); break;
          case 405: reply_error(res, 405, "Этот метод здесь не поддерживается"); break;
          case 413: reply_error(res, 413, "Запрос слишком велик"); break;
          case 414: reply_error(res, 414, "Адрес запроса слишком длинный"); break;
          case 500: reply_error(res, 500, "Внутренняя ошибка сервера"); break;
          default:
            if (res.status >= 500) reply_error(res, res.status, "Ошибка сервера");
            else reply_error(res, res.status == 0 ? 400 : res.status, "Неверный запрос");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([&ctx, log](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    bool storage = false;
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const StoreError& e) {
      what = e.what();
      storage = true;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {}
    log(iso_utc(ctx.clock()) + " error in " + req.method + " " + req.path + ": " + what);
    if (storage) reply_error(res, 503, "Хранилище сервера недоступно: ничего не сохранено, повторите позже");
    else reply_error(res, 500, "Внутренняя ошибка сервера");
  });
  server.set_logger([&ctx, log](const httplib::Request& req, const httplib::Response& res) {
    // The connection's own record covers requests that never reached routing (an unreadable
    // request line) and counts the time their head took to arrive.
    const RequestOrigin& origin = current_request_origin();
    auto began = origin.known ? origin.began : request_start;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    log(log_line(req, res, ctx.clock(), ms, req.remote_addr.empty() ? origin.client : req.remote_addr));
    ctx.metrics.observe(req.method, req.path, res.status, ms, content_length(req));
  });

  server.Post("/api/email/register", bind_body(ctx, handle_register));
  server.Get("/api/email/confirm", bind(ctx, handle_confirm_page));
  server.Post("/api/email/confirm", bind_body(ctx, handle_confirm));
  server.Get("/api/sync/pull", bind(ctx, handle_pull));
  // A push reads its own body (after the key), to its own limit; the nesting is checked here.
  server.Post("/api/sync/push",
              [&ctx](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                auto fault = std::make_shared<BodyFault>(BodyFault::None);
                handle_push_streamed(ctx, req, res, depth_checked(read, fault));
                if (*fault != BodyFault::None) reply_body_fault(res, *fault);
              });

  server.Get("/api/live2/devices", bind(ctx, handle_devices));
  server.Get("/api/live2/report", bind(ctx, handle_report));
  server.Post("/api/live2/report", bind_body(ctx, handle_report));
  server.Post("/api/live2/register", bind_body(ctx, handle_live_register));
  server.Get("/", bind(ctx, handle_root));
  server.Post("/", bind_body(ctx, handle_root));
  // Last of the POST routes: any other POST is answered without reading its body.
  server.Post(".*", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    close_after_this_request();
    reply_error(res, 404, "Нет такого адреса");
  });

  server.Get("/api/tiles-catalog.json", bind(ctx, handle_catalog));
  if (!ctx.tiles) ctx.tiles = std::make_shared<TileProxy>(ctx);
  auto tiles = ctx.tiles;
  server.Get(R"(/tiles/([A-Za-z0-9_-]{1,64})/(\d{1,2})/(\d{1,8})/(\d{1,8})(?:\.(?:png|jpg|jpeg|webp))?)",
             [tiles](const httplib::Request& req, httplib::Response& res) { tiles->handle(req, res); });

  server.Get("/releases/latest.json", bind(ctx, handle_latest));
  server.Get(R"(/releases/([^/]{1,200}))", bind(ctx, handle_package));
}

}  // namespace kestrune::server
