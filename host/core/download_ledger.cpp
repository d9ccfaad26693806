/*
 * Keeps a record on disk for each download under way, and in memory the set of those begun by this
 * run. A record found on disk whose path is not in that set was left by an earlier run. The mutex
 * guards the set alone, and file work is done outside begin's and end's locks.
 */
#include "download_ledger.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "fs_ops.h"

namespace kestrune {

std::string DownloadLedger::record_of(const std::string& path) const {
  // The digest turns a path of any length, slashes included, into a fixed name of 64 hex digits,
  // so the same path maps to the same record each time.
  gchar* hash =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(path.data()), path.size());
  std::string record = folder_ + "/" + hash;
  g_free(hash);
  return record;
}

void DownloadLedger::begin(const std::string& path) {
  {
    // The path joins the set before its record is written, so leftovers() does not take the new
    // record for an earlier run's.
    std::lock_guard<std::mutex> lock(mu_);
    running_.insert(path);
  }
  if (folder_.empty()) return;
  try {
    fs::create_dir_all(folder_);
    fs::write_atomic(record_of(path), path);
  } catch (const std::exception& e) {
    g_warning("the download of %s is not recorded: %s", path.c_str(), e.what());
  }
}

void DownloadLedger::end(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_.erase(path);
  }
  if (!folder_.empty()) std::remove(record_of(path).c_str());
}

std::vector<std::string> DownloadLedger::leftovers() const {
  std::vector<std::string> out;
  if (folder_.empty()) return out;
  GDir* dir = g_dir_open(folder_.c_str(), 0, nullptr);
  if (!dir) return out;
  while (const gchar* name = g_dir_read_name(dir)) {
    std::string path;
    try {
      path = fs::read_bytes(folder_ + "/" + name);
    } catch (const std::exception&) {
      continue;  // a temporary of a record being written, or not ours
    }
    // Only a record under its own name counts: a file put there by hand names nothing.
    if (path.empty() || record_of(path) != folder_ + "/" + name) continue;
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_.count(path)) out.push_back(path);
  }
  g_dir_close(dir);
  // The order in which a folder lists its entries is not defined; sorting gives callers a stable
  // one.
  std::sort(out.begin(), out.end());
  return out;
}

bool DownloadLedger::is_leftover(const std::string& path) const {
  for (const std::string& p : leftovers()) {
    if (p == path) return true;
  }
  return false;
}

}  // namespace kestrune
