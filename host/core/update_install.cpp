/*
 * Takes an update from raw bytes to an installed program or a kept package. A PackageFile is
 * filled by write(), flushed by finish() and read back through contents(); then either replace()
 * or keep_as() renames it to its final name. Both set committed_, which stops the destructor from
 * deleting the file, so a throw at an earlier step leaves no temporary file behind. The free
 * functions supply the paths around this: the program to replace, its backup name, a free download
 * name and the install command.
 */
#include "update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "path_text.h"

namespace kestrune {
namespace {

std::string dir_of(const std::string& path) {
  gchar* d = g_path_get_dirname(path.c_str());
  std::string out = d;
  g_free(d);
  return out;
}

// Reads errno for the reason, so call it straight after the failed system call, before anything
// that may overwrite errno.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw UpdateError(what + " «" + path_for_display(path) + "»: " + std::strerror(errno));
}

// A rename lives in the folder's own data, so the folder is flushed too. This is best effort: the
// rename has already happened, and a failure here must not report the update as failed.
void fsync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string quoted(const std::string& s) {
  gchar* q = g_shell_quote(s.c_str());
  std::string out = q;
  g_free(q);
  return out;
}

}  // namespace

std::string installed_image_path() {
  const char* appimage = g_getenv("APPIMAGE");
  // Inside an AppImage /proc/self/exe leads to the mounted copy, not to the image file, so the
  // variable comes first. A relative or stale value falls through to the link.
  if (appimage && g_path_is_absolute(appimage) && g_file_test(appimage, G_FILE_TEST_IS_REGULAR)) return appimage;
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) throw UpdateError("Не удалось найти файл запущенной программы");
  std::string out = exe;
  g_free(exe);
  return out;
}

bool can_replace(const std::string& path) {
  // link() and rename() change entries in the folder, so write access to the file alone would not
  // be enough.
  return ::access(path.c_str(), W_OK) == 0 && ::access(dir_of(path).c_str(), W_OK) == 0;
}

std::string previous_image_path(const std::string& path) { return path + ".previous"; }

void forget_previous_image(const std::string& path) { ::unlink(previous_image_path(path).c_str()); }

PackageFile::PackageFile(const std::string& dir) {
  std::string tmpl = dir + "/.kestrune-update-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a mutable buffer ending in a null
  // byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) fail("Не удалось создать файл обновления в папке", dir);
  path_ = buf.data();
}

PackageFile::~PackageFile() {
  if (mapped_) g_mapped_file_unref(mapped_);
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void PackageFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    // A write may take only part of the data: of 10 bytes with 4 written, the next round starts at
    // data + 4 with size 6.
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Не удалось записать файл обновления", path_);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PackageFile::finish() {
  if (::fsync(fd_) != 0) fail("Не удалось записать файл обновления", path_);
}

std::string_view PackageFile::contents() {
  if (!mapped_) {
    GError* error = nullptr;
    // Mapped once, at the file's size at this moment, so all writing must be over by then. The
    // returned view is valid only while this object lives.
    mapped_ = g_mapped_file_new_from_fd(fd_, FALSE, &error);
    if (!mapped_) {
      std::string why = error ? error->message : "";
      if (error) g_error_free(error);
      throw UpdateError("Не удалось прочитать файл обновления «" + path_for_display(path_) + "»: " + why);
    }
  }
  const char* data = g_mapped_file_get_contents(mapped_);
  return data ? std::string_view(data, g_mapped_file_get_length(mapped_)) : std::string_view();
}

void PackageFile::replace(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) fail("Не удалось прочитать", target);
  // The temporary file starts as 0600 and could not be run. The mask drops the file type bits:
  // 0100755 becomes 0755.
  if (::fchmod(fd_, st.st_mode & 07777) != 0) fail("Не удалось задать права файлу обновления", path_);
  std::string previous = previous_image_path(target);
  ::unlink(previous.c_str());
  // A hard link leaves the target's name in place throughout, and it fails if the backup name
  // exists, hence the unlink before it. If linking fails, the update goes on without a backup.
  bool kept = ::link(target.c_str(), previous.c_str()) == 0;  // the old program stays reachable
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    int e = errno;
    if (kept) ::unlink(previous.c_str());
    errno = e;
    fail("Не удалось заменить программу", target);
  }
  committed_ = true;
  fsync_dir(dir_of(target));
}

void PackageFile::keep_as(const std::string& path) {
  // rename() would silently overwrite an existing file, so the caller has to pass a free name, as
  // download_name() gives.
  if (::fchmod(fd_, 0644) != 0 || ::rename(path_.c_str(), path.c_str()) != 0) fail("Не удалось сохранить пакет", path);
  committed_ = true;
  fsync_dir(dir_of(path));
}

std::string download_name(const std::string& dir, const std::string& url) {
  std::string last = url.substr(0, url.find_first_of("?#"));
  last = last.substr(last.find_last_of('/') + 1);
  std::string name;
  for (char c : last) {
    if (g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_') name += c;
  }
  while (!name.empty() && name[0] == '.') name.erase(0, 1);
  if (name.empty()) name = "kestrune-update";
  std::string candidate = dir + "/" + name;
  // Taken names get a number in front, starting with "2-name", so the extension that
  // manual_install_text() looks at stays intact.
  for (int i = 2; g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS); ++i) {
    candidate = dir + "/" + std::to_string(i) + "-" + name;
  }
  return candidate;
}

std::string manual_install_text(const std::string& target, const std::string& kept) {
  std::string command = g_str_has_suffix(kept.c_str(), ".deb")
                            ? "sudo apt install " + quoted(kept)
                            : "sudo install -m 755 " + quoted(kept) + " " + quoted(target);
  return "Нет прав на замену установленной программы (" + path_for_display(target) +
         "). Проверенный пакет сохранён в " + path_for_display(kept) + "; установите его командой: " + command;
}

}  // namespace kestrune
