/*
 * Reads whole files under a size limit and replaces files by way of a temporary. A write follows
 * links to the real target, fills a temporary in the same folder, gives it the target's mode and,
 * if possible, owner, syncs it and renames it over the target; a target with several hard links is
 * rewritten in place from the finished temporary instead. Failed checks and system calls surface
 * as FsError with a Russian text built by shown() and why(). The test options and the set of
 * folders already swept are shared between threads, each behind its own mutex.
 */
#include "fs_ops.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "path_text.h"

namespace kestrune::fs {
namespace {

constexpr const char* kTempMarker = ".kestrune-tmp-";
constexpr const char* kOldTempMarker = ".tmp-";  // the name earlier versions gave their temporaries
constexpr int kMaxLinkDepth = 40;

std::mutex test_options_mutex;
WriteTestOptions test_options;

WriteTestOptions current_test_options() {
  // Returns a copy, so a write keeps one set of options from start to end even if they are changed
  // meanwhile.
  std::lock_guard<std::mutex> lock(test_options_mutex);
  return test_options;
}

// Callers pass errno. Codes without a text of their own fall back to the C library's message.
std::string why(int err) {
  switch (err) {
    case ENOENT: return "файл или папка не найдены";
    case EACCES:
    case EPERM: return "нет доступа";
    case ENOTDIR: return "часть пути — не папка";
    case EISDIR: return "это папка";
    case ENOSPC: return "на диске нет места";
    case EDQUOT: return "превышена дисковая квота";
    case EROFS: return "диск доступен только для чтения";
    case EFBIG: return "файл слишком большой";
    case ENAMETOOLONG: return "слишком длинное имя";
    case ELOOP: return "слишком много символических ссылок";
    case EIO: return "ошибка ввода-вывода";
    default: return std::strerror(err);
  }
}

std::string shown(const std::string& path) { return "«" + path_for_display(path) + "»"; }

void require_path(const std::string& path) {
  // The system calls take C strings, which end at the first zero byte: without this test a path of
  // "/a", a zero byte and "b" would act on "/a".
  if (path.find('\0') != std::string::npos) {
    throw FsError("В пути " + shown(path) + " есть нулевой символ: такого файла быть не может");
  }
  if (path.empty() || !g_path_is_absolute(path.c_str())) throw FsError("Нужен абсолютный путь: " + shown(path));
}

std::string folder_of(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string out = dir;
  g_free(dir);
  return out;
}

bool is_our_temporary(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return false;
  for (const char* marker : {kTempMarker, kOldTempMarker}) {
    // The name must be a dot, at least one character, the marker and six more characters, as
    // write_atomic builds it. For ".a.kestrune-tmp-x1Y2z3" the marker is at 2 and is 14 long, and
    // 22 - 2 - 14 = 6.
    std::size_t at = name.rfind(marker);
    if (at != std::string::npos && at > 1 && name.size() - at - std::strlen(marker) == 6) return true;
  }
  return false;
}

// A crash between creating a temporary and renaming it leaves the temporary behind; the first
// write into a folder in each run removes ours that are old enough not to be another
// instance's write in progress.
void clean_stale_temporaries_once(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // insert() reports whether the folder is new, so among several threads one does the sweep. The
    // folder stays marked even if it cannot be opened.
    if (!cleaned.insert(folder).second) return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t cutoff = ::time(nullptr) - kStaleTemporaryMinutes * 60;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (!is_our_temporary(name)) continue;
    struct stat st;
    // Without following links, a symbolic link that bears such a name is judged as a link, fails
    // the regular-file test and stays.
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_mtime < cutoff) ::unlinkat(::dirfd(dir), name.c_str(), 0);
  }
  ::closedir(dir);
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
// before any byte was written is simply retried.
void write_all(int fd, const char* p, std::size_t left, const std::string& path) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Copies the source into fd; gives the number of bytes written.
std::size_t copy_source(int fd, const ByteSource& source, const std::string& path) {
  std::string buf(1 << 20, '\0');
  std::size_t total = 0;
  for (;;) {
    // The source may fill less than the buffer; 0 means the end, so a source must not return 0
    // while it still has data.
    std::size_t n = source(buf.data(), buf.size());
    if (n == 0) return total;
    write_all(fd, buf.data(), n, path);
    total += n;
  }
}

void log_write_start(const std::string& log, const std::string& path) {
  if (log.empty()) return;
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = path + "\n";
  write_all(fd, line.data(), line.size(), log);
  ::close(fd);
}

// Rewrites the existing inode with the complete, synced temporary: every hard link sees it.
void copy_into_existing(int tmp_fd, std::size_t size, const std::string& target, const std::string& path) {
  int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
  try {
    // The temporary was just written, so its offset is at the end; reading has to start from 0
    // again.
    if (::lseek(tmp_fd, 0, SEEK_SET) != 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    std::string buf(1 << 20, '\0');
    for (;;) {
      ssize_t n = ::read(tmp_fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
      if (n == 0) break;
      write_all(out, buf.data(), static_cast<std::size_t>(n), path);
    }
    // The file was opened without truncation, so a longer old content leaves a tail: with 10 old
    // bytes and 4 new ones, this cuts the last 6. The sync comes before the caller removes the
    // temporary, which until then holds the other full copy.
    if (::ftruncate(out, static_cast<off_t>(size)) != 0 || ::fsync(out) != 0) {
      throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    }
  } catch (...) {
    ::close(out);
    throw;
  }
  if (::close(out) != 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
}

// Writes straight into the target, emptied on opening, with no temporary and no sync. write_atomic
// comes here just when the test options say so; a source that throws leaves the part already
// written.
void write_unsafe(const std::string& target, const ByteSource& source, const std::string& path,
                  const std::string& log) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
  log_write_start(log, path);
  try {
    copy_source(fd, source, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

std::string lower_ascii(std::string s) {
  // ASCII letters alone are changed, whatever the locale, so the bytes of UTF-8 names stay intact.
  for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

void require_extension(const std::string& path, const std::vector<std::string>& extensions) {
  if (extensions.empty()) return;
  std::string name = name_of(path);
  std::size_t dot = name.rfind('.');
  // Extensions are listed without the dot: "json" accepts "/d/Map.JSON". When none fits, the loop
  // has gathered the list for the message, such as ".json, .geojson".
  std::string ext = dot == std::string::npos ? "" : lower_ascii(name.substr(dot + 1));
  std::string expected;
  for (const std::string& e : extensions) {
    if (lower_ascii(e) == ext) return;
    expected += (expected.empty() ? "." : ", .") + lower_ascii(e);
  }
  throw FsError("Файл " + shown(path) + " не открыт: ожидается файл " + expected);
}

// read_bytes calls this twice, on the name and then on the opened descriptor, so both must pass
// the same rules. Sizes in the message are whole MiB, rounded down.
void require_regular(const struct stat& st, const std::string& path) {
  if (S_ISDIR(st.st_mode)) throw FsError("Не удалось прочитать " + shown(path) + ": это папка, а не файл");
  if (!S_ISREG(st.st_mode)) {
    throw FsError("Не удалось прочитать " + shown(path) + ": это не обычный файл (устройство, канал или сокет)");
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxTextFileBytes) {
    throw FsError("Файл " + shown(path) + " слишком большой (" + std::to_string(st.st_size >> 20) +
                  " МиБ): читаются текстовые файлы до " + std::to_string(kMaxTextFileBytes >> 20) + " МиБ");
  }
}

}  // namespace

std::string name_of(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string out = base;
  g_free(base);
  return out;
}

// Follows links in the last part of the path, because a rename onto a link would replace the link
// and not the file it points to. A name that does not exist is returned as it is, so a dangling
// link leads to the file to be created. A chain of 39 links resolves; the 40th ends in the error,
// which also stops loops.
std::string resolve_links(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    gchar* target = g_file_read_link(current.c_str(), nullptr);
    if (!target) return current;
    std::string next = target;
    g_free(target);
    // A relative link counts from the folder that holds it, not from the working directory: "/a/l"
    // pointing to "b/c" gives "/a/b/c".
    current = g_path_is_absolute(next.c_str()) ? next : folder_of(current) + "/" + next;
  }
  throw FsError("Не удалось записать " + shown(path) + ": " + why(ELOOP));
}

// Best effort: a folder that cannot be opened or synced is not reported, as the file itself is
// already in place.
void fsync_folder(const std::string& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void set_write_test_options(WriteTestOptions options) {
  std::lock_guard<std::mutex> lock(test_options_mutex);
  test_options = std::move(options);
}

bool exists(const std::string& path) {
  require_path(path);
  struct stat st;
  // stat follows links and any failure counts as absent, so a dangling link or an unreachable
  // folder gives false.
  return ::stat(path.c_str(), &st) == 0;
}

void create_dir_all(const std::string& path) {
  require_path(path);
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0) {
    throw FsError("Не удалось создать папку " + shown(path) + ": " + why(errno));
  }
}

std::string read_bytes(const std::string& path, const std::vector<std::string>& extensions) {
  require_path(path);
  require_extension(path, extensions);
  // Look before opening: opening a device or a pipe can itself block or have effects.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw FsError("Не удалось прочитать " + shown(path) + ": " + why(errno));
  require_regular(st, path);
  // O_NONBLOCK keeps the open from hanging if the name has become a pipe since the check, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. Once the file is known to be
  // regular, the non-blocking flag is taken off again.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw FsError("Не удалось прочитать " + shown(path) + ": " + why(errno));
  std::string out;
  try {
    // The name may have been replaced meanwhile: what counts is what was opened.
    if (::fstat(fd, &st) != 0) throw FsError("Не удалось прочитать " + shown(path) + ": " + why(errno));
    require_regular(st, path);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size is just a first guess; a read of 0 bytes decides the end. A 100-byte file fills the
    // buffer, which grows to 4,096 so that the next read has room and can return 0, and is then
    // cut back to 100. Growth stops one byte past the limit, which is enough to tell a file that
    // exceeds it.
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
      // A file that grows while it is read is read up to the limit and refused beyond it.
      if (have == out.size()) out.resize(std::min(kMaxTextFileBytes + 1, std::max<std::size_t>(out.size() * 2, 4096)));
      if (have > kMaxTextFileBytes) {
        throw FsError("Файл " + shown(path) + " слишком большой: читаются текстовые файлы до " +
                      std::to_string(kMaxTextFileBytes >> 20) + " МиБ");
      }
      ssize_t n = ::read(fd, out.data() + have, out.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FsError("Не удалось прочитать " + shown(path) + ": " + why(errno));
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    out.resize(have);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return out;
}

std::string read_text(const std::string& path, const std::vector<std::string>& extensions) {
  std::string out = read_bytes(path, extensions);
  // Invalid bytes become U+FFFD, so the text may differ from the file and be longer: a lone FF
  // byte turns into three. Use read_bytes where the exact content matters.
  if (!g_utf8_validate_len(out.data(), out.size(), nullptr)) {
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  return out;
}

void write_atomic(const std::string& path, std::string_view bytes) {
  std::size_t at = 0;
  write_atomic(path, [&](char* buf, std::size_t cap) {
    // The position outlives each call of the lambda. 1.5 MiB goes out as 1 MiB, then 0.5 MiB, then
    // a count of 0, which ends the copy.
    std::size_t n = std::min(cap, bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, n);
    at += n;
    return n;
  });
}

void write_atomic(const std::string& path, const ByteSource& source) {
  require_path(path);
  const WriteTestOptions options = current_test_options();
  const std::string target = resolve_links(path);
  const std::string folder = folder_of(target), name = name_of(target);

  struct stat st;
  // This one stat serves the whole write: the type checks here, and later the mode, the owner and
  // the link count.
  bool had_target = ::stat(target.c_str(), &st) == 0;
  if (had_target && S_ISDIR(st.st_mode)) throw FsError(shown(path) + " — это папка");
  if (had_target && !S_ISREG(st.st_mode)) throw FsError(shown(path) + " — не обычный файл, записать в него нельзя");
  if (options.unsafe) {
    write_unsafe(target, source, path, options.start_log);
    return;
  }
  clean_stale_temporaries_once(folder);

  // The temporary sits beside the target because rename works only within one file system. The
  // leading dot, the marker and the six placeholders are the form is_our_temporary looks for;
  // change them together.
  std::string tmpl = folder + "/." + name + kTempMarker + "XXXXXX";
  // Mode 0600 keeps other users out until the final mode is set, and the descriptor is readable
  // because copy_into_existing reads the content back through it.
  int fd = g_mkstemp_full(tmpl.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
  // With more than one hard link, a rename would move this name to a new inode and leave the other
  // names with the old content.
  bool in_place = had_target && st.st_nlink > 1;
  try {
    log_write_start(options.start_log, path);
    std::size_t size = copy_source(fd, source, path);
    // Keep the permissions and, where we may, the owner of the file we replace; a new file
    // gets the usual 0644 under umask.
    if (had_target) {
      ::fchmod(fd, st.st_mode & 07777);
      if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        // A change of owner may clear the set-user-ID and set-group-ID bits, so the mode is set
        // again after it. If the change is refused, the new file keeps the writer's owner.
        if (::fchown(fd, st.st_uid, st.st_gid) == 0) ::fchmod(fd, st.st_mode & 07777);
      }
    } else {
      // The umask can be read only by setting it, hence the second call that puts it back. It is
      // applied by hand because the temporary began as 0600: a umask of 077 gives 0600, and 022
      // gives 0644.
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0644 & ~mask);
    }
    // The content must reach the disk before the rename does, or a power cut could leave the
    // target's name on an incomplete file.
    if (::fsync(fd) != 0) throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    if (in_place) {
      try {
        copy_into_existing(fd, size, target, path);
      } catch (const FsError& e) {
        // The file may be torn now: the complete new content stays in the temporary.
        ::close(fd);
        // With the descriptor marked closed and, below, the name emptied, the outer handler
        // neither closes it twice nor deletes the temporary that the message points the user to.
        fd = -1;
        std::string kept = shown(tmpl);
        tmpl.clear();
        throw FsError(std::string(e.what()) + "; новое содержимое осталось в " + kept);
      }
      ::close(fd);
      fd = -1;
      ::unlink(tmpl.c_str());
      return;
    }
    if (::close(fd) != 0) {
      // The descriptor is given up even when close reports an error, so the handler below must not
      // close it again; it still removes the temporary.
      fd = -1;
      throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    }
    fd = -1;
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
      throw FsError("Не удалось записать " + shown(path) + ": " + why(errno));
    }
  } catch (...) {
    // Reached by any failure, an exception from the source included. Before the rename the target
    // is untouched, so removing the temporary restores the former state.
    if (fd >= 0) ::close(fd);
    if (!tmpl.empty()) ::unlink(tmpl.c_str());
    throw;
  }
  fsync_folder(folder);  // makes the rename itself durable
}

}  // namespace kestrune::fs
