// The PostgreSQL backend: one database shared by any number of server processes.
// Writes that must not interleave across processes take a row lock (a push on the revision row
// of its account) or a transaction-scoped advisory lock (live positions against the device
// limit). Live positions sit in an UNLOGGED table: they are rewritten every few seconds, so
// they need not cost the write-ahead log, and a crash of the database loses only them.
// change_mark() reads a sequence that every write moves after its commit.
#pragma once

#include <atomic>

#include "pg_connection.h"
#include "store.h"

namespace kestrune::server {

class PgStore final : public Store {
 public:
  // Connects, brings the schema forward (one process at a time) and keeps up to `connections`
  // connections. Throws StoreError when the database cannot be reached.
  explicit PgStore(const std::string& url, size_t connections = 16);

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

  std::optional<RateBucket> take_rate_token(const std::string& key, int burst, int64_t period_ms, int64_t now,
                                            bool take) override;

 private:
  void migrate(PgConnection& c);
  // Locks the account's revision row (made at revision 0 when new; a rolled-back transaction
  // leaves none behind) and gives the stored revision.
  int64_t lock_revision(PgConnection& c, const std::string& email);
  int64_t write_parts(PgConnection& c, const std::string& email, const std::vector<DocumentPart>& parts,
                      int64_t revision, const std::string& source, int64_t now);
  void write_device_key(PgConnection& c, const std::string& email, const std::string& device_id,
                        const std::string& device_type, const std::string& key_hash, int64_t now,
                        const std::string& client_addr);
  // One statement outside a transaction, then the change mark moved.
  PgResult write(const char* sql, const std::vector<PgParam>& params);

  PgPool pool_;
  PgPool watcher_;  // change_mark() only, so a poll never waits for a free connection
  std::atomic<int64_t> buckets_pruned_ms_{0};
};

}  // namespace kestrune::server
