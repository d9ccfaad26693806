// The server's own handling of connections around httplib's request parser.
//
// httplib gives each connection a worker for as long as it lasts, so a few dozen clients that
// trickle their headers hold every worker. Here one thread waits for the heads of all
// connections (idle kept-alive ones too) and a connection reaches a worker only once its whole
// head has arrived, within a bound on the whole head, not on each read. Tiles and the API have
// workers of their own; a request that finds every worker of its kind busy waits at most a
// second (a burst of quick requests) and then gets 503 instead of a place in a queue.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tls_context.h"

namespace kestrune::server {

struct ConnectionSettings {
  size_t api_workers = 64;
  size_t tile_workers = 16;
  int head_seconds = 10;                     // from the connection (or the answer before) to the end of the head
  int request_seconds = 120;                 // from there to the end of the body
  int keep_alive_seconds = 0;                // 0: one request per connection
  std::vector<std::string> allowed_origins;  // CORS of the answers given here (408, 431, 503)
};

// One line of the request log for a request that never reached httplib.
using UnreadRequestLog = std::function<void(const std::string& client, const std::string& method,
                                            const std::string& path, int status, size_t bytes, double ms)>;

class ConnectionServer : public httplib::Server {
 public:
  // tls: null for plain HTTP.
  ConnectionServer(ConnectionSettings settings, std::shared_ptr<TlsContext> tls, UnreadRequestLog log);
  ~ConnectionServer() override;

  // After listen_after_bind() has returned: closes waiting connections at once, gives running
  // requests a moment to finish, then cuts them off and joins every worker.
  void close_connections();

 private:
  bool process_and_close_socket(socket_t sock) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Who sent the request this thread is serving and when it began; unset outside such a request.
struct RequestOrigin {
  bool known = false;
  std::string client;
  std::chrono::steady_clock::time_point began;
};
const RequestOrigin& current_request_origin();

// True when the request this thread serves ran out of its time while its body was read.
bool request_read_timed_out();

// The connection ends after the answer to this thread's request (its body was left unread).
void close_after_this_request();

}  // namespace kestrune::server
