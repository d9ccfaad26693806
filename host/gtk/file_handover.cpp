// Files handed from the desktop to the page: dropped on the window (file_drop.cpp) or given
// to the program to open (file_open.cpp). The engine hands a custom-scheme page no file
// contents, so the host reads the files and the page-side script makes File objects of them,
// with name and content.
//
// Only what the page can load is read, and only as much as it can hold: a tile package travels
// by its path (the host's tiles service reads it in place, whatever its size); a file of another
// kind travels by name alone (the page refuses it by its extension); a file that is not a
// regular file (a FIFO would block the read for ever, a device never ends) or is larger than
// kMaxTextFile is not read, and the page is told why. The reading runs on a worker thread,
// which hands the bytes to the page in parts of kPartBytes, each as base64 in a call that
// the worker waits for before it reads on: neither process ever holds more than a part in
// transit, whatever the size of the file.
#include "file_handover.h"

#include "fs_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "path_text.h"

namespace kestrune {
namespace {

constexpr off_t kMaxTextFile = 256 * 1024 * 1024;                 // a text file the page can still parse
constexpr off_t kMaxHandoverTotal = 512 * 1024 * 1024;            // all files handed over at once
const char* const kLoadedKinds[] = {"gpx", "wpt", "plt", "rte"};  // what a drop loads in the page
const char* const kPackageKinds[] = {"sqlitedb", "mbtiles"};      // tile packages: read in place, by path
constexpr std::size_t kPartBytes = 3 * 1024 * 1024;               // bytes of a file per call, 4 MiB as base64

// The name as the user knows it. A name that is not UTF-8 comes from a Windows archive, in
// CP866 (DOS) or CP1251: CP866 keeps its Cyrillic letters at 0x80..0xAF and 0xE0..0xF1 and box
// drawing at 0xB0..0xDF, which no file name holds; CP1251 has its capitals right there.
std::string display_name(const std::string& name) {
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return name;
  bool box_drawing = false, dos_letters = false;
  for (unsigned char c : name) {
    if (c >= 0xB0 && c <= 0xDF) box_drawing = true;
    if (c >= 0x80 && c <= 0xAF) dos_letters = true;
  }
  const char* codepage = !box_drawing && dos_letters ? "CP866" : "CP1251";
  gchar* text = g_convert(name.data(), static_cast<gssize>(name.size()), "UTF-8", codepage, nullptr, nullptr, nullptr);
  if (!text) text = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  std::string out = text;
  g_free(text);
  return out;
}

template <std::size_t N>
bool has_kind(const std::string& name, const char* const (&kinds)[N]) {
  std::size_t dot = name.rfind('.');
  std::string ext = name.substr(dot == std::string::npos ? 0 : dot + 1);
  for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  for (const char* kind : kinds) {
    if (ext == kind) return true;
  }
  return false;
}

// "600 МБ", "1,7 ГБ".
std::string size_text(off_t bytes) {
  char buf[32];
  const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (mib >= 1024.0) std::snprintf(buf, sizeof buf, "%.1f ГБ", mib / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.0f МБ", mib < 1.0 ? 1.0 : mib);
  std::string out = buf;
  std::size_t point = out.find('.');
  if (point != std::string::npos) out[point] = ',';
  return out;
}

// The file's name goes with it in the page's message.
std::string read_failure(int error) {
  if (error == ENOENT || error == ENOTDIR) return "Файл не найден";
  if (error == EACCES || error == EPERM) return "Нет доступа к файлу";
  return std::string("Не удалось прочитать файл: ") + g_strerror(error);
}

const char* const kNotRegular = "Это не файл, а папка, устройство или канал";
const char* const kTooMuchAtOnce = "Слишком много за один раз: вместе больше 512 МБ";
std::string too_large(off_t size) { return "Слишком большой файл: " + size_text(size) + ", можно до 256 МБ"; }

std::string json_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs a script in the page and waits until it has run (or the page has gone).
void run_in_page(App* app, std::string script) {
  struct Call {
    App* app = nullptr;
    std::string script;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void finish() {
      std::lock_guard<std::mutex> lock(m);
      done = true;
      cv.notify_one();
    }
  } call;
  call.app = app;
  call.script = std::move(script);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        if (!view_shows_app(c->app->view)) {
          c->finish();
          return G_SOURCE_REMOVE;
        }
        webkit_web_view_evaluate_javascript(
            c->app->view, c->script.data(), static_cast<gssize>(c->script.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer p) {
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
              if (value) g_object_unref(value);
              static_cast<Call*>(p)->finish();
            },
            c);
        return G_SOURCE_REMOVE;
      },
      &call, nullptr);
  std::unique_lock<std::mutex> lock(call.m);
  call.cv.wait(lock, [&] { return call.done; });
}

// Hands the file's bytes to the page as parts under `key`. Gives "" when done, else why the
// file was not read (the page then drops what it got).
std::string send_file(App* app, const std::string& path, const std::string& key, off_t& budget) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return read_failure(errno);
  if (!S_ISREG(st.st_mode)) return kNotRegular;
  if (st.st_size > kMaxTextFile) return too_large(st.st_size);
  if (st.st_size > budget) return kTooMuchAtOnce;
  // O_NONBLOCK: should the path have become a FIFO since the check, opening does not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return read_failure(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  const std::string head = "window.__KESTRUNE_DROP_PART__ && window.__KESTRUNE_DROP_PART__(" + json_text(key) + ",\"";
  std::vector<unsigned char> part(kPartBytes);
  off_t total = 0;
  std::string failure;
  for (;;) {
    std::size_t filled = 0;
    while (filled < part.size()) {  // a whole part, or what is left of the file
      ssize_t n = ::read(fd, part.data() + filled, part.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = read_failure(errno);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!failure.empty() || filled == 0) break;
    total += static_cast<off_t>(filled);
    if (total > kMaxTextFile || total > budget) {  // it grew while being read
      failure = total > kMaxTextFile ? too_large(total) : kTooMuchAtOnce;
      break;
    }
    gchar* b64 = g_base64_encode(part.data(), filled);
    std::string script;
    script.reserve(head.size() + std::strlen(b64) + 3);
    script.append(head).append(b64).append("\");");
    g_free(b64);
    run_in_page(app, std::move(script));
    if (filled < part.size()) break;  // the end of the file
  }
  ::close(fd);
  if (failure.empty()) budget -= total;
  return failure;
}

std::atomic<unsigned> next_handover{1};

}  // namespace

void hand_files_to_page(App* app, std::vector<std::string> paths,
                        std::function<std::string(const std::string&)> finish) {
  std::thread([app, paths = std::move(paths), finish = std::move(finish)] {
    const std::string handover = std::to_string(next_handover++);
    std::string list;
    off_t budget = kMaxHandoverTotal;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string raw = fs::name_of(paths[i]);
      list += list.empty() ? "{\"name\":" : ",{\"name\":";
      list += json_text(display_name(raw));
      if (has_kind(raw, kPackageKinds)) {
        list += ",\"path\":" + json_text(path_to_text(paths[i]));
      } else if (has_kind(raw, kLoadedKinds)) {
        const std::string key = handover + "/" + std::to_string(i);
        list += ",\"key\":" + json_text(key);
        std::string why = send_file(app, paths[i], key, budget);
        if (!why.empty()) list += ",\"error\":" + json_text(why);
      }
      list += '}';
    }
    run_in_page(app, finish("[" + list + "]"));
  }).detach();
}

}  // namespace kestrune
