#include "listener.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "admin_server.h"
#include "connection_server.h"
#include "http_util.h"
#include "live_list.h"
#include "position_writer.h"
#include "routes.h"
#include "server_log.h"
#include "tile_proxy.h"

namespace kestrune::server {

namespace {

ConnectionSettings connection_settings(const Settings& s) {
  ConnectionSettings c;
  c.api_workers = static_cast<size_t>(s.worker_threads);
  c.tile_workers = static_cast<size_t>(s.tile_workers);
  c.head_seconds = s.request_head_seconds;
  c.request_seconds = s.request_read_seconds;
  c.keep_alive_seconds = s.keep_alive_seconds;
  c.allowed_origins = s.allowed_origins;
  return c;
}

}  // namespace

int serve_http(Context& ctx) {
  const Settings& s = ctx.settings;
  // Every thread started from here on leaves these signals to the one that waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client gone in the middle of a TLS answer must not end the process (OpenSSL's writes
  // would raise SIGPIPE).
  ::signal(SIGPIPE, SIG_IGN);
  // Every waiting connection holds a descriptor: as many as the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  if (!s.log_file.empty()) open_log_file(s.log_file);
  std::shared_ptr<TlsContext> tls;
  if (!s.tls_cert.empty()) tls = std::make_shared<TlsContext>(s.tls_cert, s.tls_key);

  auto log_unread = [&ctx](const std::string& client, const std::string& method, const std::string& path, int status,
                           size_t bytes, double ms) {
    log_line_as_is(log_entry(ctx.clock(), client, method, path, status, bytes, ms));
  };
  ConnectionServer server(connection_settings(s), tls, log_unread);
  // Started after the signals are blocked: their threads leave them to the signal waiter.
  LiveList live_list(ctx.store, ctx.clock);
  ctx.live_list = &live_list;
  PositionWriter positions(ctx.store, ctx.settings.max_devices);
  ctx.positions = &positions;
  install_routes(server, ctx, log_line_as_is);

  // No SO_REUSEPORT (httplib's default): with it a second server on the same port would start
  // and the kernel would split the connections between the two.
  int listen_fd = -1;
  server.set_socket_options([&listen_fd](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd = sock;
  });
  errno = 0;
  int port = s.port;
  bool bound =
      port == 0 ? (port = server.bind_to_any_port(s.listen_host)) > 0 : server.bind_to_port(s.listen_host, port);
  if (!bound) {
    std::string why = errno == EADDRINUSE ? "адрес уже занят другим процессом"
                      : errno             ? std::strerror(errno)
                                          : "адрес не годится";
    throw SettingsError("не удалось занять " + s.listen_host + ":" + std::to_string(s.port) + ": " + why);
  }
  // httplib listens with a backlog of 5: a burst of connections (a hundred devices at once) would
  // see dropped SYNs and retry after seconds.
  if (listen_fd >= 0) ::listen(listen_fd, 4096);
  std::optional<AdminServer> admin;
  if (s.admin_enabled) admin.emplace(ctx.settings, ctx.metrics).bind();

  std::atomic<bool> stop_asked{false}, listen_over{false};
  std::thread signal_waiter([&] {
    for (;;) {
      int sig = 0;
      sigwait(&signals, &sig);
      if (sig != SIGHUP) break;
      if (!reopen_log_file()) log_message("SIGHUP: журнал " + s.log_file + " не открылся, пишу в прежний");
      if (tls) {
        try {
          tls->reload();
          log_message("SIGHUP: сертификат перечитан");
        } catch (const std::exception& e) {
          log_message(std::string("SIGHUP: остаётся прежний сертификат: ") + e.what());
        }
      }
    }
    stop_asked = true;
    if (admin) admin->stop();
    // A signal that comes before the accept loop runs would find nothing to stop.
    while (!listen_over) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  if (s.open_binding)
    log_message("Внимание: openBinding — ключ получает любой, кто назовёт адрес e-mail, также уже привязанный.");
  else if (!s.first_device_confirmed())
    log_message(
        "Внимание: ни почта (smtp), ни approveBindings не заданы — адрес e-mail достаётся тому, кто первым "
        "его привяжет. Для открытого сервера задайте smtp или approveBindings (docs/server.md).");
  std::string host = s.listen_host.find(':') != std::string::npos ? "[" + s.listen_host + "]" : s.listen_host;
  std::printf("kestrune-server %s listening on %s://%s:%d\n", KESTRUNE_SERVER_VERSION, tls ? "https" : "http",
              host.c_str(), port);
  if (admin) std::printf("kestrune-server admin (healthz, metrics) on %s\n", admin->url().c_str());
  std::fflush(stdout);
  if (admin) admin->start();
  server.listen_after_bind();
  listen_over = true;
  if (!stop_asked) pthread_kill(signal_waiter.native_handle(), SIGTERM);
  cancel_tile_fetches();
  server.close_connections();
  ctx.live_list = nullptr;
  ctx.positions = nullptr;
  signal_waiter.join();
  return 0;
}

}  // namespace kestrune::server
