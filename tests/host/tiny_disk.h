// A real file system that fills up: a tmpfs of a few hundred KB mounted on a temporary
// folder (needs root; a test without it is skipped), unmounted at the end.
#pragma once

#include <glib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

struct TinyDisk {
  std::string dir;
  bool mounted = false;

  explicit TinyDisk(const char* size) {
    gchar* d = g_dir_make_tmp("kestrune-tiny-disk-XXXXXX", nullptr);
    dir = d;
    g_free(d);
    mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    ::rmdir(dir.c_str());
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;
};

#define REQUIRE_TINY_DISK(disk) \
  if (!(disk).mounted) GTEST_SKIP() << "a tmpfs needs root"
