// The downloads under way, recorded on disk so that the next start finds the package of one
// that a kill, a crash or a power cut cut short: one small file per package in the ledger's
// folder, named by a hash of the package's path and holding that path. A ledger without a
// folder records nothing.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrune {

class DownloadLedger {
 public:
  explicit DownloadLedger(std::string folder) : folder_(std::move(folder)) {}
  // A download into path begins in this run; a record that cannot be written is only a warning.
  void begin(const std::string& path);
  // It ended: finished, discarded, or its leftover kept or removed.
  void end(const std::string& path);
  // Paths recorded by an earlier run and not ended (none of this run's downloads).
  std::vector<std::string> leftovers() const;
  bool is_leftover(const std::string& path) const;

 private:
  std::string record_of(const std::string& path) const;
  std::string folder_;
  mutable std::mutex mu_;
  std::set<std::string> running_;
};

}  // namespace kestrune
