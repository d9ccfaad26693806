#include "single_instance.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "build_info.h"

namespace kestrune {

std::string app_data_dir() { return std::string(g_get_user_data_dir()) + "/" + build::kAppId; }

std::string instance_app_id() {
  // The home comes from the passwd entry, not from HOME, so a changed HOME shows up as a
  // difference below.
  const passwd* pw = getpwuid(getuid());
  std::string standard = pw && pw->pw_dir ? std::string(pw->pw_dir) + "/.local/share" : "";
  gchar* mine = g_canonicalize_filename(g_get_user_data_dir(), nullptr);
  gchar* usual = g_canonicalize_filename(standard.empty() ? "/" : standard.c_str(), nullptr);
  std::string id = build::kAppId;
  // Canonical paths keep a trailing slash from changing the id. A differing folder appends ".d"
  // and 12 hex digits of its path's SHA-256.
  if (standard.empty() || g_strcmp0(mine, usual) != 0) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, mine, -1);
    id += std::string(".d") + std::string(digest, 12);
    g_free(digest);
  }
  g_free(usual);
  g_free(mine);
  return id;
}

bool lock_data_folder() {
  std::string dir = app_data_dir();
  g_mkdir_with_parents(dir.c_str(), 0700);
  std::string file = dir + "/instance.lock";
  // Kept open until the process ends; the kernel lets go of the lock however it ends.
  int fd = g_open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    g_warning("cannot open %s (%s): running without the one-copy guard", file.c_str(), g_strerror(errno));
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  // Saved first because close() may overwrite errno.
  int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return false;
  g_warning("cannot lock %s (%s): running without the one-copy guard", file.c_str(), g_strerror(error));
  return true;
}

void forward_to_running_copy(GApplication* gapp, const std::vector<std::string>& files) {
  // The application's own handling of a command line: with files it asks the running copy to
  // open them, with none to activate; it then sends the message and leaves the bus cleanly.
  // Every path is absolute, so none reads as an option or a path relative to the wrong folder.
  std::vector<char*> argv{const_cast<char*>("kestrune")};
  for (const std::string& path : files) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  g_application_run(gapp, static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace kestrune
