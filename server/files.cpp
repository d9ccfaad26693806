/*
 * Reads whole files and replaces files in one step, reporting failures as SettingsError with the
 * path.
 */
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "settings.h"

namespace kestrune::server {

std::string read_file(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SettingsError(path + ": " + what);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// The temporary file lies beside the target, so the rename stays on one file system and readers
// see either the old content or the complete new one.
void write_atomically(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw SettingsError(tmp + ": " + std::strerror(errno));
  size_t at = 0;
  while (at < data.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw SettingsError(tmp + ": " + std::strerror(errno));
    }
    at += static_cast<size_t>(n);
  }
  // Synced before the rename, so the final name does not point to data not yet on disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw SettingsError(tmp + ": " + std::strerror(errno));
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw SettingsError(path + ": " + std::strerror(errno));
}

}  // namespace kestrune::server
