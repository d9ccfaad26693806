// The admin listener: /healthz and /metrics on an address of their own (loopback by default),
// never on the public listener, so monitoring needs no key and the public learns nothing.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "clock.h"
#include "metrics.h"
#include "settings.h"

namespace kestrune::server {

class AdminServer {
 public:
  AdminServer(const Settings& settings, const Metrics& metrics, Clock clock = now_ms);

  // Takes the admin address; throws SettingsError when it is taken or the same as the public one.
  void bind();
  // "http://127.0.0.1:9223"; valid after bind().
  std::string url() const;
  // Serves on a thread of its own until stop(); stop() may come from any thread (a signal's),
  // the thread is joined by the destructor.
  void start();
  void stop();
  ~AdminServer();

 private:
  void serve_health(httplib::Response& res) const;
  void serve_metrics(httplib::Response& res) const;

  const Settings& settings_;
  const Metrics& metrics_;
  Clock clock_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

}  // namespace kestrune::server
