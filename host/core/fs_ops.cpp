#include "fs_ops.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kestrune::fs {
namespace {

std::string why(int err) { return std::strerror(err); }

void require_absolute(const std::string& path) {
  if (path.empty() || !g_path_is_absolute(path.c_str())) {
    throw FsError("Нужен абсолютный путь: «" + path + "»");
  }
}

void write_all(int fd, std::string_view bytes, const std::string& path) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FsError("Не удалось записать «" + path + "»: " + why(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

bool exists(const std::string& path) {
  require_absolute(path);
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void create_dir_all(const std::string& path) {
  require_absolute(path);
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0) {
    throw FsError("Не удалось создать папку «" + path + "»: " + why(errno));
  }
}

std::string read_text(const std::string& path) {
  require_absolute(path);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
    std::string msg = "Не удалось прочитать «" + path + "»: " + error->message;
    g_error_free(error);
    throw FsError(msg);
  }
  std::string out;
  if (g_utf8_validate_len(contents, length, nullptr)) {
    out.assign(contents, length);
  } else {
    gchar* valid = g_utf8_make_valid(contents, static_cast<gssize>(length));
    out = valid;
    g_free(valid);
  }
  g_free(contents);
  return out;
}

void write_atomic(const std::string& path, std::string_view bytes) {
  require_absolute(path);
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  std::string folder = dir, name = base;
  g_free(dir);
  g_free(base);

  struct stat target;
  bool had_target = ::stat(path.c_str(), &target) == 0;
  if (had_target && S_ISDIR(target.st_mode)) throw FsError("«" + path + "» — это папка");

  std::string tmpl = folder + "/." + name + ".tmp-XXXXXX";
  int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) throw FsError("Не удалось записать «" + path + "»: " + why(errno));
  try {
    write_all(fd, bytes, path);
    // Keep the permissions of the file we replace; a new file gets the usual 0644 under umask.
    mode_t mode = had_target ? (target.st_mode & 07777) : 0644;
    if (!had_target) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0) throw FsError("Не удалось записать «" + path + "»: " + why(errno));
    if (::close(fd) != 0) {
      fd = -1;
      throw FsError("Не удалось записать «" + path + "»: " + why(errno));
    }
    fd = -1;
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
      throw FsError("Не удалось записать «" + path + "»: " + why(errno));
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmpl.c_str());
    throw;
  }
  // Make the rename itself durable.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace kestrune::fs
