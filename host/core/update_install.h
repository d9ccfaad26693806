// Putting a verified package in place of the installed program.
//
// The package is downloaded into a temporary file beside its destination, so that the final
// step is one rename on the same file system. When the program file (the AppImage, or the
// executable itself) can be replaced by the user, the verified file replaces it atomically and
// the one it replaced is kept as "<name>.previous" until the next start. When it cannot (a
// system installation owned by root), the verified package is kept in the downloads folder and
// the failure names the command that installs it. Until the rename nothing installed changes.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

#include "update_error.h"

namespace kestrune {

// $APPIMAGE when the program runs as an AppImage, else the running executable.
std::string installed_image_path();

// True when the user may replace `path` (the file and its folder are writable).
bool can_replace(const std::string& path);

// "<path>.previous": the program a successful update replaced.
std::string previous_image_path(const std::string& path);

// Removes the kept previous program, if any (called once the program has started).
void forget_previous_image(const std::string& path);

// A download in progress: a temporary file in `dir`, removed unless committed.
class PackageFile {
 public:
  explicit PackageFile(const std::string& dir);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  void write(const char* data, std::size_t size);
  // Flushes to disk; the bytes are then read with contents() (mapped, not copied).
  void finish();
  std::string_view contents();
  // Replaces `target` atomically with this file (mode of the target kept), keeping the old one
  // as previous_image_path(target).
  void replace(const std::string& target);
  // Moves this file to `path` (a fresh name in the downloads folder).
  void keep_as(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
  GMappedFile* mapped_ = nullptr;
};

// A free name for the package in `dir`, from the last part of its URL (safe characters only).
std::string download_name(const std::string& dir, const std::string& url);

// The text shown when the package could not be installed by the user: where it lies and the
// command that installs it.
std::string manual_install_text(const std::string& target, const std::string& kept);

}  // namespace kestrune
