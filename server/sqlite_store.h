// The SQLite backend: one file (WAL) in the data folder.
// A writing connection behind a mutex and a reading one behind another: a write that waits for
// another process's lock must not hold up the reads (WAL readers never wait for a writer).
#pragma once

#include <sqlite3.h>

#include <mutex>

#include "store.h"

namespace kestrune::server {

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path);  // ":memory:" for tests
  ~SqliteStore() override;

  bool has_account(const std::string& email) override;
  void set_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                      const std::string& key_hash, int64_t now, const std::string& client_addr = {}) override;
  std::vector<DeviceKey> device_keys(const std::string& email) override;
  int device_count(const std::string& email) override;

  std::optional<PendingBinding> pending(const std::string& email, const std::string& device_id) override;
  void put_pending(const std::string& email, const std::string& device_id, const std::string& device_type,
                   const std::string& token_hash, int64_t now, const std::string& pickup_hash = {},
                   const std::string& client_addr = {}) override;
  std::optional<std::string> confirm_pending_token(const std::string& token_hash, int64_t now,
                                                   int64_t max_age_ms) override;
  std::vector<std::string> approve_pending(const std::string& email, int64_t now) override;
  bool approve_device(const std::string& email, const std::string& device_id, int64_t now) override;
  std::vector<AccountDevice> account_devices(const std::string& email) override;
  bool revoke_device(const std::string& email, const std::string& device_id) override;
  void complete_pending(const std::string& email, const std::string& device_id, const std::string& key_hash,
                        int64_t now) override;
  void drop_pending(const std::string& email, const std::string& device_id) override;

  void put_document(const std::string& email, const std::string& body, const std::string& source, int64_t now) override;
  PushResult push_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                        std::optional<int64_t> base_revision, const std::string& source, int64_t now) override;
  std::optional<StoredDocument> document(const std::string& email) override;

  std::vector<bool> put_positions(const std::vector<LivePosition>& positions, int64_t max_devices) override;
  std::vector<LiveDevice> live_devices() override;
  int64_t change_mark() override;
  void set_device_name(const std::string& id, const std::string& name) override;

  LiveRegistration add_live_device(const std::string& id, const std::string& token_hash, const std::string& client_addr,
                                   int64_t now, int64_t max_devices) override;
  std::optional<std::string> live_token_hash(const std::string& id) override;
  int prune_live_devices(int64_t cutoff_ms) override;
  std::vector<LiveDeviceEntry> live_device_entries() override;
  bool remove_live_device(const std::string& id) override;

  std::optional<CachedTile> tile(const std::string& layer, int z, int64_t x, int64_t y) override;
  void put_tile(const std::string& layer, int z, int64_t x, int64_t y, const CachedTile& tile) override;

 private:
  void close();
  void migrate();
  void exec(const char* sql);
  void add_column(const char* table, const char* column, const char* declaration);
  void write_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                        const std::string& key_hash, int64_t now, const std::string& client_addr = {});
  void migrate_whole_documents();
  int64_t stored_revision(const std::string& email);
  int64_t write_parts(const std::string& email, const std::vector<DocumentPart>& parts, const std::string& source,
                      int64_t now);
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  // The reading connection; the writing one itself for ":memory:", which another connection
  // would not see.
  sqlite3* reader_ = nullptr;
  std::mutex reader_own_mutex_;
  std::mutex* read_mutex_ = &mutex_;
  // A connection that only asks for the data version (which moves for the commits of every other
  // connection, the writing one included); none for ":memory:".
  sqlite3* watcher_ = nullptr;
  std::mutex watcher_mutex_;
};

}  // namespace kestrune::server
