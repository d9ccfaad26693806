#include "render_mode.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

namespace kestrune {

bool has_usable_render_node(const std::string& dri_dir) {
  GDir* dir = g_dir_open(dri_dir.c_str(), 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    // A node that exists but is not ours to open (no "render" group, a container without the
    // device) is as good as none: the engine would fall back to software GL.
    std::string path = dri_dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      close(fd);
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

bool prefer_cpu_rendering_without_gpu(const std::string& dri_dir) {
  if (g_getenv(kCpuRenderingVariable)) return false;
  if (has_usable_render_node(dri_dir)) return false;
  return g_setenv(kCpuRenderingVariable, "1", FALSE);
}

bool composite_without_gl(const std::string& dri_dir) {
  const char* chosen = g_getenv(kCpuRenderingVariable);
  if (chosen && g_strcmp0(chosen, "0") == 0) return false;
  return !has_usable_render_node(dri_dir);
}

}  // namespace kestrune
