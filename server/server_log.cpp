/*
 * Points the standard error descriptor at a log file with dup2 and writes whole lines to it. One
 * mutex covers both, so a reopening never falls in the middle of a line.
 */
#include "server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "clock.h"
#include "settings.h"

namespace kestrune::server {

namespace {

std::mutex log_mutex;
std::string log_path;

bool take_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  // Anything still buffered goes to the old target; after dup2 it would land in the new file.
  std::fflush(stderr);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  return true;
}

}  // namespace

void open_log_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (!take_file(path)) throw SettingsError(path + ": журнал не открывается: " + std::strerror(errno));
  log_path = path;
}

bool reopen_log_file() {
  std::lock_guard<std::mutex> lock(log_mutex);
  // With no path remembered there is nothing to reopen, which counts as success.
  return log_path.empty() || take_file(log_path);
}

void log_line_as_is(const std::string& line) {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void log_message(const std::string& text) { log_line_as_is(iso_utc(now_ms()) + " " + text); }

}  // namespace kestrune::server
