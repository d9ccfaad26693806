// The `gnss` service: the receiver's fixes pushed to the page as events. The source is gpsd
// (its JSON over a socket, address from the settings) or, without gpsd, NMEA read straight
// from a serial device the user picked from the ones that exist, at its baud rate. Everything
// runs on the main loop without blocking: the socket is read asynchronously, the device
// through a non-blocking descriptor's watch. A source that fails is tried again every few
// seconds until the page stops it, so a receiver plugged in later is found by itself.
//   devices → [{path}]   start {source:"gpsd", address} | {source:"serial", device, baud}
//   stop   status        events "gnss-status" {state, text, source} and "gnss-fix" (gnss_fix.h)
#include <fcntl.h>
#include <glib-unix.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app.h"
#include "gnss_failure_text.h"
#include "gnss_link.h"
#include "gpsd_json.h"
#include "nmea_parse.h"

namespace kestrune {
namespace {

using json = nlohmann::json;
using namespace gnss;

constexpr guint kRetrySeconds = 3;
constexpr std::size_t kMaxLine = 4096;  // longer "lines" are noise, never one report

struct Session {
  App* app = nullptr;
  bool stopped = false;
  std::string source;  // "gpsd" or "serial"
  std::string address;
  std::string device;
  int baud = 4800;
  GnssLink link;
  GpsdReader gpsd;
  NmeaReader nmea;
  GCancellable* cancel = nullptr;
  GSocketConnection* connection = nullptr;
  GInputStream* gpsd_in = nullptr;  // the connection's own; owned by it
  char chunk[4096];                 // what the last read from gpsd brought
  int fd = -1;
  guint watch = 0, tick = 0, retry = 0;
  std::string pending;  // bytes after the last newline, from gpsd or the serial line
};

// Splits what arrived into lines and hands each over. A "line" that outgrows kMaxLine without a
// newline is dropped, so a peer that never sends one holds at most that much here.
template <typename Take>
void take_lines(Session& s, const char* bytes, std::size_t n, Take take) {
  s.pending.append(bytes, n);
  std::size_t at;
  while ((at = s.pending.find('\n')) != std::string::npos) {
    std::string line = s.pending.substr(0, at);
    s.pending.erase(0, at + 1);
    if (line.size() <= kMaxLine) take(line);
  }
  if (s.pending.size() > kMaxLine) s.pending.clear();
}

std::shared_ptr<Session>& current() {
  static std::shared_ptr<Session>* s = new std::shared_ptr<Session>;  // lives as long as the process
  return *s;
}

std::int64_t now_us() { return g_get_monotonic_time(); }

json status_of(const Session& s) {
  return {{"state", state_name(s.link.state())}, {"text", s.link.text()}, {"source", s.source}};
}

void tell_status(Session& s) { emit_to_page(*s.app, "gnss-status", status_of(s)); }

void tell_fix(Session& s, const Fix& fix) {
  if (s.link.report(fix, now_us())) tell_status(s);
  json j = fix_to_json(fix);
  j["hostTime"] = static_cast<double>(g_get_real_time()) / 1000.0;  // ms, for the latency bench
  emit_to_page(*s.app, "gnss-fix", j);
}

void start_source(const std::shared_ptr<Session>& s);

void close_source(Session& s) {
  if (s.watch) g_source_remove(s.watch);
  s.watch = 0;
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.gpsd_in = nullptr;
  if (s.connection) {
    g_io_stream_close(G_IO_STREAM(s.connection), nullptr, nullptr);
    g_object_unref(s.connection);
  }
  s.connection = nullptr;
  s.pending.clear();
}

// The source failed: say so (a receiver that was giving fixes is lost) and try again later.
void failed(const std::shared_ptr<Session>& s, const std::string& why) {
  close_source(*s);
  const bool was_running = s->link.state() == LinkState::Fix || s->link.state() == LinkState::NoFix;
  if (was_running ? s->link.receivers(0, now_us()) : s->link.unreachable(why)) tell_status(*s);
  if (s->retry) return;
  auto* held = new std::shared_ptr<Session>(s);
  s->retry = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kRetrySeconds,
      [](gpointer p) -> gboolean {
        auto& session = *static_cast<std::shared_ptr<Session>*>(p);
        session->retry = 0;
        if (!session->stopped) start_source(session);
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer p) { delete static_cast<std::shared_ptr<Session>*>(p); });
}

// ---- gpsd ----

void read_gpsd(const std::shared_ptr<Session>& s);

void take_gpsd_line(Session& s, const std::string& line) {
  switch (s.gpsd.feed(line)) {
    case GpsdReport::Position: tell_fix(s, s.gpsd.fix()); break;
    case GpsdReport::Receivers:
      if (s.link.receivers(s.gpsd.receivers(), now_us())) tell_status(s);
      break;
    default: break;
  }
}

void on_gpsd_data(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Session>> held(static_cast<std::shared_ptr<Session>*>(data));
  std::shared_ptr<Session> s = *held;
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
  if (s->stopped || G_INPUT_STREAM(stream) != s->gpsd_in) {
    if (error) g_error_free(error);
    return;
  }
  if (n <= 0) {
    std::string why = error ? gpsd_failure_text(error->code, error->message) : "gpsd закрыл соединение";
    if (error) g_error_free(error);
    failed(s, why);
    return;
  }
  take_lines(*s, s->chunk, static_cast<std::size_t>(n), [&s](const std::string& line) { take_gpsd_line(*s, line); });
  read_gpsd(s);
}

void read_gpsd(const std::shared_ptr<Session>& s) {
  g_input_stream_read_async(s->gpsd_in, s->chunk, sizeof s->chunk, G_PRIORITY_DEFAULT, s->cancel, on_gpsd_data,
                            new std::shared_ptr<Session>(s));
}

void on_gpsd_connected(GObject* client, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Session>> held(static_cast<std::shared_ptr<Session>*>(data));
  std::shared_ptr<Session> s = *held;
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, &error);
  g_object_unref(client);
  if (s->stopped) {
    if (connection) g_object_unref(connection);
    if (error) g_error_free(error);
    return;
  }
  if (!connection) {
    std::string why = error ? gpsd_failure_text(error->code, error->message) : "нет ответа";
    if (error) g_error_free(error);
    failed(s, why);
    return;
  }
  s->connection = connection;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  // A few dozen bytes into a fresh socket's empty buffer: the write does not wait.
  if (!g_output_stream_write_all(out, kGpsdWatch, strlen(kGpsdWatch), nullptr, nullptr, &error)) {
    std::string why = error ? gpsd_failure_text(error->code, error->message) : "запрос не отправлен";
    if (error) g_error_free(error);
    failed(s, why);
    return;
  }
  s->gpsd = GpsdReader();
  s->gpsd_in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  read_gpsd(s);
}

void start_gpsd(const std::shared_ptr<Session>& s) {
  GSocketClient* client = g_socket_client_new();
  g_socket_client_set_timeout(client, 5);
  g_socket_client_connect_to_host_async(client, s->address.c_str(), 2947, s->cancel, on_gpsd_connected,
                                        new std::shared_ptr<Session>(s));
}

// ---- serial NMEA ----

speed_t baud_constant(int baud) {
  switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

gboolean on_serial_data(gint fd, GIOCondition condition, gpointer data) {
  auto& s = *static_cast<std::shared_ptr<Session>*>(data);
  char buf[1024];
  ssize_t n = (condition & G_IO_IN) ? read(fd, buf, sizeof buf) : -1;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    s->watch = 0;  // this source ends as we return, taking `data` with it
    std::shared_ptr<Session> keep = s;
    failed(keep, n < 0 ? serial_failure_text(errno, g_strerror(errno)) : "приёмник отключён");
    return G_SOURCE_REMOVE;
  }
  take_lines(*s, buf, static_cast<std::size_t>(n), [&s](const std::string& line) {
    if (auto fix = s->nmea.feed(line)) tell_fix(*s, *fix);
  });
  return G_SOURCE_CONTINUE;
}

void start_serial(const std::shared_ptr<Session>& s) {
  int fd = open(s->device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    failed(s, serial_failure_text(e, g_strerror(e)));
    return;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, baud_constant(s->baud));
    cfsetospeed(&tio, baud_constant(s->baud));
    tcsetattr(fd, TCSANOW, &tio);
  }
  s->fd = fd;
  s->nmea = NmeaReader();
  // Opened is not yet hearing: the receiver counts as silent until its first sentence.
  if (s->link.receivers(1, now_us())) tell_status(*s);
  s->watch = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                on_serial_data, new std::shared_ptr<Session>(s),
                                [](gpointer p) { delete static_cast<std::shared_ptr<Session>*>(p); });
}

void start_source(const std::shared_ptr<Session>& s) {
  if (s->source == "gpsd") start_gpsd(s);
  else start_serial(s);
}

// ---- the page's calls ----

// The serial devices a receiver can be on; only these can be opened.
std::vector<std::string> serial_devices() {
  static const std::regex names("^(ttyUSB[0-9]+|ttyACM[0-9]+|ttyAMA[0-9]+|rfcomm[0-9]+|ttyS[0-3])$");
  std::vector<std::string> found;
  GDir* dir = g_dir_open("/dev", 0, nullptr);
  if (!dir) return found;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (std::regex_match(name, names)) found.push_back(std::string("/dev/") + name);
  }
  g_dir_close(dir);
  // Test-only: devices that stand for receivers (pseudo-terminals), named by whoever starts
  // the program, never by the page.
  if (const char* extra = g_getenv("KESTRUNE_TEST_SERIAL_DEVICES"); extra && *extra) {
    gchar** paths = g_strsplit(extra, ":", -1);
    for (gchar** p = paths; *p; ++p) {
      if (**p && g_file_test(*p, G_FILE_TEST_EXISTS)) found.push_back(*p);
    }
    g_strfreev(paths);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void stop_current() {
  std::shared_ptr<Session> s = current();
  current().reset();
  if (!s) return;
  s->stopped = true;
  g_cancellable_cancel(s->cancel);
  if (s->retry) g_source_remove(s->retry);
  if (s->tick) g_source_remove(s->tick);
  s->retry = s->tick = 0;
  close_source(*s);
  g_object_unref(s->cancel);
  s->cancel = nullptr;
}

json start(App& app, const json& args) {
  auto s = std::make_shared<Session>();
  s->app = &app;
  s->source = string_arg(args, "source");
  if (s->source == "gpsd") {
    s->address = args.contains("address") && args["address"].is_string() ? args["address"].get<std::string>() : "";
    if (s->address.empty()) s->address = "localhost:2947";
    GError* error = nullptr;
    GSocketConnectable* parsed = g_network_address_parse(s->address.c_str(), 2947, &error);
    if (!parsed) {
      if (error) g_error_free(error);
      throw std::runtime_error("Неверный адрес gpsd «" + s->address +
                               "»: нужен вид узел:порт, например localhost:2947");
    }
    g_object_unref(parsed);
    s->link = GnssLink("gpsd на " + s->address);
  } else if (s->source == "serial") {
    s->device = string_arg(args, "device");
    std::vector<std::string> devices = serial_devices();
    if (std::find(devices.begin(), devices.end(), s->device) == devices.end()) {
      throw std::runtime_error("Порт «" + s->device + "» не найден: выберите приёмник из списка в настройках");
    }
    s->baud = args.contains("baud") && args["baud"].is_number_integer() ? args["baud"].get<int>() : 4800;
    if (baud_constant(s->baud) == B0)
      throw std::runtime_error("Скорость порта " + std::to_string(s->baud) + " не поддерживается");
    s->link = GnssLink(s->device);
  } else {
    throw std::runtime_error("Неизвестный источник GPS «" + s->source + "»");
  }
  stop_current();
  s->cancel = g_cancellable_new();
  current() = s;
  s->link.connecting();
  tell_status(*s);
  auto* held = new std::shared_ptr<Session>(s);
  s->tick = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 1,
      [](gpointer p) -> gboolean {
        auto& session = *static_cast<std::shared_ptr<Session>*>(p);
        if (session->link.tick(now_us())) tell_status(*session);
        return G_SOURCE_CONTINUE;
      },
      held, [](gpointer p) { delete static_cast<std::shared_ptr<Session>*>(p); });
  start_source(s);
  return status_of(*s);
}

}  // namespace

void install_gnss_service(App& app) {
  Bridge& b = app.bridge;
  b.add("gnss", "devices", [](const json&, const Reply& r) {
    json list = json::array();
    for (const std::string& path : serial_devices()) list.push_back({{"path", path}});
    r.ok(list);
  });
  b.add("gnss", "start", [&app](const json& a, const Reply& r) { r.ok(start(app, a)); });
  b.add("gnss", "stop", [](const json&, const Reply& r) {
    stop_current();
    r.ok(nullptr);
  });
  b.add("gnss", "status", [](const json&, const Reply& r) {
    const auto& s = current();
    r.ok(s ? status_of(*s) : json{{"state", "off"}, {"text", "GPS выключен"}, {"source", nullptr}});
  });
  // A page that is gone listens no more; the new page starts its own source.
  b.on_page_gone([] { stop_current(); });
}

}  // namespace kestrune
