#include "connection_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "http_util.h"
#include "worker_pool.h"

namespace kestrune::server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr int kMaxRequestsPerConnection = 100;
constexpr size_t kReadAhead = 16 * 1024;
constexpr int kReadTimeoutMs = 30 * 1000;   // silence within a body
constexpr int kWriteTimeoutMs = 10 * 1000;  // a client that stops taking the answer
constexpr auto kStopGrace = milliseconds(1200);
constexpr auto kLinger = milliseconds(2000);
// A burst of quick requests waits this long for a worker; past it the answer is 503, so that
// workers held by slow clients turn new clients away instead of piling them up.
constexpr auto kWorkerWait = milliseconds(1000);

thread_local RequestOrigin this_request;
thread_local bool this_request_timed_out = false;
thread_local bool this_request_must_close = false;

struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshake_done = false;
  bool want_write = false;
  bool lingering = false;  // answered, the rest unread: held until the client closes
  std::string buf;         // read from the client, not yet given to httplib
  size_t pos = 0;
  std::string client;
  int client_port = 0;
  Clock::time_point began, deadline;
  int requests = 0;

  ~Conn() {
    if (ssl) {
      if (handshake_done) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
  }
  size_t buffered() const { return buf.size() - pos; }
  bool head_complete() const { return buf.find("\r\n\r\n", pos) != std::string::npos; }
};
using ConnPtr = std::shared_ptr<Conn>;

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

int ms_until(Clock::time_point t) {
  auto left = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The address of one end of a socket as text and port.
template <typename GetName>
void address_of(int fd, GetName get_name, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char host[INET6_ADDRSTRLEN] = "";
  port = 0;
  if (get_name(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    if (addr.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
      port = ntohs(a->sin6_port);
    }
  }
  ip = host;
}
void peer_of(int fd, std::string& ip, int& port) { address_of(fd, ::getpeername, ip, port); }
void local_of(int fd, std::string& ip, int& port) { address_of(fd, ::getsockname, ip, port); }

// httplib reads the request through this: first what the head waiter has already read, then
// the socket, never past the request's deadline.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(Conn& c, Clock::time_point deadline) : c_(c), deadline_(deadline) {}

  bool is_readable() const override {
    if (c_.buffered() > 0 || (c_.ssl && SSL_pending(c_.ssl) > 0)) return true;
    return wait_fd(c_.fd, POLLIN, std::min(kReadTimeoutMs, ms_until(deadline_)));
  }
  bool is_writable() const override { return wait_fd(c_.fd, POLLOUT, kWriteTimeoutMs); }

  ssize_t read(char* ptr, size_t size) override {
    // httplib reads lines a byte at a time: small reads are served from a read-ahead (what is
    // read past this request stays in the buffer for the next one on the connection).
    if (c_.buffered() == 0 && size < kReadAhead) {
      char chunk[kReadAhead];
      ssize_t n = read_socket(chunk, sizeof chunk);
      if (n <= 0) return n;
      c_.buf.assign(chunk, static_cast<size_t>(n));
      c_.pos = 0;
    }
    if (c_.buffered() > 0) {
      size_t n = std::min(size, c_.buffered());
      std::memcpy(ptr, c_.buf.data() + c_.pos, n);
      c_.pos += n;
      return static_cast<ssize_t>(n);
    }
    return read_socket(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      short wait_for = POLLOUT;
      if (c_.ssl) {
        int r = SSL_write(c_.ssl, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
        if (r > 0) {
          done += static_cast<size_t>(r);
          continue;
        }
        int err = SSL_get_error(c_.ssl, r);
        if (err == SSL_ERROR_WANT_READ) wait_for = POLLIN;
        else if (err != SSL_ERROR_WANT_WRITE) return -1;
      } else {
        ssize_t r = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
        if (r > 0) {
          done += static_cast<size_t>(r);
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
      }
      if (!wait_fd(c_.fd, wait_for, kWriteTimeoutMs)) return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.client;
    port = c_.client_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override { local_of(c_.fd, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  ssize_t read_socket(char* ptr, size_t size) {
    for (;;) {
      short wait_for = POLLIN;
      if (c_.ssl) {
        int r = SSL_read(c_.ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
        if (r > 0) return r;
        int err = SSL_get_error(c_.ssl, r);
        if (err == SSL_ERROR_WANT_WRITE) wait_for = POLLOUT;
        else if (err != SSL_ERROR_WANT_READ) return -1;
      } else {
        ssize_t r = ::recv(c_.fd, ptr, size, 0);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      }
      int left = ms_until(deadline_);
      if (left == 0 || !wait_fd(c_.fd, wait_for, std::min(kReadTimeoutMs, left))) {
        if (ms_until(deadline_) == 0) this_request_timed_out = true;
        return -1;
      }
    }
  }

  Conn& c_;
  Clock::time_point deadline_;
};

// Method and path (without the query) of the request line at the start of the head.
void request_line(const Conn& c, std::string& method, std::string& path) {
  size_t end = c.buf.find("\r\n", c.pos);
  std::string line = c.buf.substr(c.pos, std::min(end, c.buf.size()) - c.pos);
  size_t sp1 = line.find(' ');
  method = line.substr(0, std::min<size_t>(sp1, 16));
  if (sp1 == std::string::npos) return;
  size_t sp2 = line.find(' ', sp1 + 1);
  path = line.substr(sp1 + 1, (sp2 == std::string::npos ? line.size() : sp2) - sp1 - 1);
  path = path.substr(0, path.find('?'));
}

std::string head_header(const Conn& c, const char* name) {
  size_t end = c.buf.find("\r\n\r\n", c.pos);
  std::string head = c.buf.substr(c.pos, (end == std::string::npos ? c.buf.size() : end) - c.pos);
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  std::string key = std::string("\r\n") + name + ":";
  size_t at = lower.find(key);
  if (at == std::string::npos) return {};
  size_t b = head.find_first_not_of(" \t", at + key.size());
  size_t e = head.find("\r\n", at + key.size());
  if (b == std::string::npos || b >= e) return {};
  return head.substr(b, (e == std::string::npos ? head.size() : e) - b);
}

}  // namespace

const RequestOrigin& current_request_origin() { return this_request; }
bool request_read_timed_out() { return this_request_timed_out; }
void close_after_this_request() { this_request_must_close = true; }

struct ConnectionServer::Impl {
  ConnectionServer& server;
  ConnectionSettings settings;
  std::shared_ptr<TlsContext> tls;
  UnreadRequestLog log;
  WorkerPool api, tiles;

  int epoll_fd = -1, wake_fd = -1;
  std::thread waiter;
  std::atomic<bool> stopping{false};

  std::mutex incoming_mutex;
  std::vector<ConnPtr> incoming;   // new and kept-alive connections for the waiter
  std::map<int, ConnPtr> waiting;  // the waiter's own
  struct Parked {
    ConnPtr conn;
    Clock::time_point since;
  };
  std::deque<Parked> parked_api, parked_tiles;  // complete heads waiting for a worker
  std::atomic<size_t> parked{0};                // in both, for the accepting thread

  std::mutex active_mutex;
  std::condition_variable active_done;
  std::set<int> active;  // sockets of requests on workers

  Impl(ConnectionServer& s, ConnectionSettings cs, std::shared_ptr<TlsContext> t, UnreadRequestLog l)
      : server(s),
        settings(std::move(cs)),
        tls(std::move(t)),
        log(std::move(l)),
        api(settings.api_workers, [this] { wake_if_parked(); }),
        tiles(settings.tile_workers, [this] { wake_if_parked(); }) {
    epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    waiter = std::thread([this] { wait_loop(); });
  }

  ~Impl() {
    stop_waiter();
    api.stop();
    tiles.stop();
    ::close(epoll_fd);
    ::close(wake_fd);
  }

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
  }

  // A freed worker matters to the waiter only when requests wait for one.
  void wake_if_parked() {
    if (parked > 0) wake();
  }

  void stop_waiter() {
    stopping = true;
    wake();
    if (waiter.joinable()) waiter.join();
  }

  void hand_to_waiter(ConnPtr c) {
    {
      std::lock_guard<std::mutex> lock(incoming_mutex);
      incoming.push_back(std::move(c));
    }
    wake();
  }

  void accept(int fd) {
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // httplib writes an answer's head and body apart: on a kept-alive connection Nagle's algorithm
    // would hold the body until the client acknowledged the head, some 40 ms of delayed ACK.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer_of(fd, c->client, c->client_port);
    c->began = Clock::now();
    c->deadline = c->began + std::chrono::seconds(settings.head_seconds);
    if (tls) {
      c->ssl = SSL_new(tls->current().get());
      if (!c->ssl) return;
      SSL_set_fd(c->ssl, fd);
      SSL_set_accept_state(c->ssl);
    } else if (parked == 0) {
      // While most workers are free, a plain connection goes to one at once and the worker waits
      // for its head (its client is usually sending it by now): one thread wake-up fewer before
      // the answer. With workers scarce the waiter takes the heads, so that slow ones hold none.
      if (read_available(*c) && c->head_complete() ? try_serve(c)
                                                   : api.more_than_half_free() && api.try_run([this, c] { serve(c); }))
        return;
    }
    hand_to_waiter(std::move(c));
  }

  // On a worker: the head of a connection handed over before it had come. False when the
  // connection is over (answered 408 or 431, or gone).
  bool wait_for_head(const ConnPtr& c) {
    for (;;) {
      bool open = read_available(*c);
      if (c->head_complete()) return true;
      if (c->buffered() > kMaxHeadBytes) {
        answer_unread(*c, 431, "Request Header Fields Too Large", "Заголовки запроса слишком велики");
        return false;
      }
      if (!open) {
        if (c->buffered() > 0) log_unread(*c, 400, 0);
        return false;
      }
      if (stopping) return false;
      int left = ms_until(c->deadline);
      if (left == 0) {
        answer_unread(*c, 408, "Request Timeout", "Запрос не пришёл целиком за отведённое время");
        return false;
      }
      wait_fd(c->fd, POLLIN, std::min(left, 200));
    }
  }

  bool try_serve(const ConnPtr& c) {
    std::string method, path;
    request_line(*c, method, path);
    return (path.rfind("/tiles/", 0) == 0 ? tiles : api).try_run([this, c] { serve(c); });
  }

  void wait_loop() {
    std::vector<epoll_event> events(256);
    auto next_scan = Clock::now();
    while (!stopping) {
      int n = ::epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[static_cast<size_t>(i)].data.fd;
        if (fd == wake_fd) {
          uint64_t v;
          while (::read(wake_fd, &v, sizeof v) > 0) {}
          continue;
        }
        auto it = waiting.find(fd);
        if (it == waiting.end()) continue;
        if (it->second->lingering) forget(it->second);  // the client hung up
        else on_readable(it->second);
      }
      take_incoming();
      run_parked(api, parked_api);
      run_parked(tiles, parked_tiles);
      if (Clock::now() >= next_scan) {
        expire();
        next_scan = Clock::now() + milliseconds(100);
      }
    }
    take_incoming();
    waiting.clear();  // closes them
    parked_api.clear();
    parked_tiles.clear();
  }

  void run_parked(WorkerPool& pool, std::deque<Parked>& line) {
    while (!line.empty() && pool.try_run([this, c = line.front().conn] { serve(c); })) {
      line.pop_front();
      --parked;
    }
    auto now = Clock::now();
    while (!line.empty() && now - line.front().since > kWorkerWait) {
      refuse(line.front().conn, 503, "Service Unavailable", "Сервер занят: повторите запрос через несколько секунд");
      line.pop_front();
      --parked;
    }
  }

  void take_incoming() {
    std::vector<ConnPtr> fresh;
    {
      std::lock_guard<std::mutex> lock(incoming_mutex);
      fresh.swap(incoming);
    }
    for (auto& c : fresh) {
      if (stopping) continue;
      waiting[c->fd] = c;
      epoll_event ev{};
      ev.events = c->lingering ? EPOLLRDHUP : EPOLLIN;
      ev.data.fd = c->fd;
      ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c->fd, &ev);
      if (c->lingering) continue;
      if (c->head_complete()) dispatch(c);
      else if (c->ssl && SSL_pending(c->ssl) > 0) on_readable(c);
    }
  }

  void forget(const ConnPtr& c) {
    ::epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c->fd, nullptr);
    waiting.erase(c->fd);
  }

  // Reads what has arrived; false when the connection is over.
  bool read_available(Conn& c) {
    char chunk[16 * 1024];
    if (c.ssl && !c.handshake_done) {
      int r = SSL_do_handshake(c.ssl);
      if (r != 1) {
        int err = SSL_get_error(c.ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
          set_want_write(c, err == SSL_ERROR_WANT_WRITE);
          return true;
        }
        return false;
      }
      c.handshake_done = true;
      set_want_write(c, false);
    }
    while (c.buffered() <= kMaxHeadBytes && !c.head_complete()) {
      if (c.ssl) {
        int r = SSL_read(c.ssl, chunk, sizeof chunk);
        if (r > 0) {
          c.buf.append(chunk, static_cast<size_t>(r));
          continue;
        }
        int err = SSL_get_error(c.ssl, r);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
          set_want_write(c, err == SSL_ERROR_WANT_WRITE);
          return true;
        }
        return false;
      }
      ssize_t r = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (r > 0) {
        c.buf.append(chunk, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  void set_want_write(Conn& c, bool want) {
    if (c.want_write == want) return;
    c.want_write = want;
    epoll_event ev{};
    ev.events = want ? EPOLLIN | EPOLLOUT : EPOLLIN;
    ev.data.fd = c.fd;
    ::epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void on_readable(ConnPtr c) {
    const size_t before = c->buffered();
    bool open = read_available(*c);
    // A kept-alive connection's next request begins with its first byte.
    if (before == 0 && c->buffered() > 0 && c->requests > 0) {
      c->began = Clock::now();
      c->deadline = c->began + std::chrono::seconds(settings.head_seconds);
    }
    if (c->head_complete()) return dispatch(c);
    if (c->buffered() > kMaxHeadBytes)
      return refuse(c, 431, "Request Header Fields Too Large", "Заголовки запроса слишком велики");
    if (!open) {
      // The client gave up halfway through a head: logged so that the attempt is seen.
      if (c->buffered() > 0) log_unread(*c, 400, 0);
      forget(c);
    }
  }

  void expire() {
    auto now = Clock::now();
    std::vector<ConnPtr> late;
    for (auto& [fd, c] : waiting)
      if (now >= c->deadline) late.push_back(c);
    for (auto& c : late) {
      if (c->lingering || (c->buffered() == 0 && c->requests > 0)) forget(c);  // done, or idle kept alive
      else refuse(c, 408, "Request Timeout", "Запрос не пришёл целиком за отведённое время");
    }
  }

  void dispatch(ConnPtr c) {
    forget(c);
    std::string method, path;
    request_line(*c, method, path);
    auto& line = path.rfind("/tiles/", 0) == 0 ? parked_tiles : parked_api;
    if (line.empty() && try_serve(c)) return;
    line.push_back(Parked{c, Clock::now()});
    ++parked;
  }

  // An answer of the waiter itself; the connection ends with it.
  void refuse(const ConnPtr& c, int status, const char* reason, const std::string& message) {
    answer_unread(*c, status, reason, message);
    forget(c);
  }

  // The answer to a request that never reached httplib, and its log line.
  void answer_unread(Conn& c0, int status, const char* reason, const std::string& message) {
    Conn* c = &c0;
    httplib::Request req;
    std::string origin = head_header(*c, "origin");
    if (!origin.empty()) req.set_header("Origin", origin);
    httplib::Response res;
    apply_cors(settings.allowed_origins, req, res);
    reply_error(res, status, message);
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [k, v] : res.headers) out += k + ": " + v + "\r\n";
    if (status == 503) out += "Retry-After: 1\r\n";
    out += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(res.body.size()) +
           "\r\nConnection: close\r\n\r\n" + res.body;
    // Best effort: the socket is not waited for.
    if (c->ssl) {
      if (c->handshake_done) SSL_write(c->ssl, out.data(), static_cast<int>(out.size()));
    } else {
      [[maybe_unused]] auto n = ::send(c->fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    log_unread(*c, status, res.body.size());
  }

  void log_unread(const Conn& c, int status, size_t bytes) {
    std::string method, path;
    if (c.buffered() > 0) request_line(c, method, path);
    if (log) log(c.client, method, path, status, bytes, ms_since(c.began));
  }

  void serve(const ConnPtr& c) {
    if (!c->head_complete()) {
      if (!wait_for_head(c)) return;
      // Taken on an API worker before its path was known: a tile goes to its own workers.
      std::string method, path;
      request_line(*c, method, path);
      if (path.rfind("/tiles/", 0) == 0) {
        if (!tiles.try_run([this, c] { serve(c); })) hand_to_waiter(c);
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(active_mutex);
      active.insert(c->fd);
    }
    this_request = RequestOrigin{true, c->client, c->began};
    this_request_timed_out = false;
    this_request_must_close = false;
    ++c->requests;
    bool close = settings.keep_alive_seconds == 0 || stopping || c->requests >= kMaxRequestsPerConnection;
    bool closed_by_client = false;
    ConnStream stream(*c, c->began + std::chrono::seconds(settings.request_seconds));
    bool ok = server.process_request(stream, close, closed_by_client, [](httplib::Request&) {});
    this_request = RequestOrigin{};
    {
      std::lock_guard<std::mutex> lock(active_mutex);
      active.erase(c->fd);
    }
    active_done.notify_all();
    if (this_request_must_close) return linger(c);
    if (!ok || close || closed_by_client || stopping) {
      // An answer given before its body was all read (a push past its limit, say).
      int unread = 0;
      if (ok && !stopping && ::ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0) linger(c);
      return;
    }
    // Kept alive: back to the waiter until the next head (or the idle time runs out).
    c->buf.erase(0, c->pos);
    c->pos = 0;
    c->began = Clock::now();
    c->deadline = c->began + std::chrono::seconds(c->buf.empty() ? settings.keep_alive_seconds : settings.head_seconds);
    hand_to_waiter(c);
  }

  // The answer went out before the body was read: closing at once would make the kernel reset
  // the connection on the unread bytes, and the client could lose the answer. The connection is
  // held, unread (the client's sending stalls), until the client closes it or a moment passes.
  void linger(const ConnPtr& c) {
    ::shutdown(c->fd, SHUT_WR);
    c->lingering = true;
    c->deadline = Clock::now() + kLinger;
    hand_to_waiter(c);
  }

  void close_connections() {
    stop_waiter();
    {
      std::unique_lock<std::mutex> lock(active_mutex);
      if (!active_done.wait_for(lock, kStopGrace, [this] { return active.empty(); }))
        for (int fd : active) ::shutdown(fd, SHUT_RDWR);
    }
    api.stop();
    tiles.stop();
  }
};

namespace {

// The accept loop hands each socket over at once: the waiter thread does the waiting.
struct HandOver : httplib::TaskQueue {
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

ConnectionServer::ConnectionServer(ConnectionSettings settings, std::shared_ptr<TlsContext> tls, UnreadRequestLog log)
    : impl_(std::make_unique<Impl>(*this, std::move(settings), std::move(tls), std::move(log))) {
  new_task_queue = [] { return new HandOver; };
}

ConnectionServer::~ConnectionServer() = default;

void ConnectionServer::close_connections() { impl_->close_connections(); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  impl_->accept(sock);
  return true;
}

}  // namespace kestrune::server
