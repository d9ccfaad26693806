// Whole-file operations granted to the page. Every path on the machine is allowed; paths are
// bytes (see path_text.h for how they travel to the page) and must be absolute, without NUL.
//
// Reading takes regular files only (never a pipe, a device or a folder: such a read could
// hang or never end) and files up to kMaxTextFileBytes.
//
// Writing is atomic where the file system allows it: a temporary file beside the target,
// fsync, rename, so a crash leaves either the old file or the new one. A symbolic link is
// written through (its target is replaced, the link stays); the mode and, where allowed, the
// owner of the replaced file are kept. A file with more than one hard link is rewritten in
// place from a complete, synced temporary copy, so every link sees the new content (a crash
// during that copy can tear the file; the copy is then left beside it).
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::fs {

struct FsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxTextFileBytes = 256u << 20;  // 256 MiB
// Temporaries of our own older than this are leftovers of a crash, removed on the first
// write into their folder.
inline constexpr int kStaleTemporaryMinutes = 10;

bool exists(const std::string& path);
void create_dir_all(const std::string& path);
// Reads the whole file as UTF-8; invalid sequences become U+FFFD instead of failing. With
// extensions (lower case, no dot), a file named otherwise is refused before it is opened.
std::string read_text(const std::string& path, const std::vector<std::string>& extensions = {});
// The whole file as it is, under the same rules; for files whose encoding the page decides.
std::string read_bytes(const std::string& path, const std::vector<std::string>& extensions = {});

// Fills buf with up to cap bytes of what is to be written; 0 at the end. May throw.
using ByteSource = std::function<std::size_t(char* buf, std::size_t cap)>;
void write_atomic(const std::string& path, std::string_view bytes);
void write_atomic(const std::string& path, const ByteSource& source);

// The last part of a path (its file name).
std::string name_of(const std::string& path);

// The file a write to path really changes: symbolic links are followed to their last target
// (which need not exist yet), so the link itself stays a link. Throws on a loop of links.
std::string resolve_links(const std::string& path);
// Makes a rename or a new file in the folder durable.
void fsync_folder(const std::string& folder);

// Test-only settings (the real-host tests set them through the environment).
struct WriteTestOptions {
  std::string start_log;  // each write appends its target path and "\n" here once it begins
  bool unsafe = false;    // write in place without a temporary file: shows what atomicity buys
};
void set_write_test_options(WriteTestOptions options);

}  // namespace kestrune::fs
