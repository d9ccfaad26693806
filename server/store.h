// The server's one SQLite file (WAL): accounts and device keys, pending bindings, the last
// pushed document of each account, live device positions and names, cached tiles.
// A writing connection behind a mutex and a reading one behind another: a write that waits for
// another process's lock must not hold up the reads (WAL readers never wait for a writer).
// Every write is one transaction, so a killed process keeps every acknowledged write and no
// write is ever half done.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document_parts.h"

namespace kestrune::server {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DeviceKey {
  std::string device_id;
  std::string device_type;
  std::string key_hash;
};

struct PendingBinding {
  std::string device_type;
  int64_t created_ms = 0;
  std::optional<int64_t> confirmed_ms;
  std::string pickup_hash;  // the secret handed to the request that made it; empty for old rows
};

// A device of an account as the operator sees it: bound (has a key) or waiting.
struct AccountDevice {
  std::string device_id, device_type;
  int64_t since_ms = 0;     // key issued, or request first made
  std::string client_addr;  // where the request came from; empty when not known
  bool bound = false;
  std::optional<int64_t> confirmed_ms;  // waiting ones only
};

// A live device with its report token, as the operator lists it.
struct LiveDeviceEntry {
  std::string id;
  int64_t registered_ms = 0;
  std::optional<int64_t> fix_ms;
  std::string client_addr;
  std::optional<std::string> name;
};

struct StoredDocument {
  std::string body;    // a JSON object text
  std::string source;  // device type of the last pusher
  int64_t updated_ms = 0;
  int64_t revision = 0;  // 1 for the first push, one more for each later one
};

struct PushResult {
  bool stored = false;   // false: the base revision is not the stored one, nothing changed
  int64_t revision = 0;  // the revision now stored
};

struct LivePosition {
  std::string id;
  double lat = 0, lon = 0;
  std::optional<double> speed_kmh, altitude, battery;
  int64_t fix_ms = 0;
};

struct LiveDevice {
  LivePosition position;
  std::optional<std::string> name;
};

struct CachedTile {
  std::string data;
  std::string content_type;
  int64_t fetched_ms = 0;
};

class Store {
 public:
  explicit Store(const std::string& path);  // ":memory:" for tests
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Accounts and keys.
  bool has_account(const std::string& email);
  // Creates the account when it is missing and sets (or replaces) the device's key.
  void set_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                      const std::string& key_hash, int64_t now, const std::string& client_addr = {});
  std::vector<DeviceKey> device_keys(const std::string& email);
  int device_count(const std::string& email);

  // Bindings that wait for confirmation, one per address and device.
  std::optional<PendingBinding> pending(const std::string& email, const std::string& device_id);
  // Replaces any earlier request of the same address and device, and lets requests older than
  // two days go, in one transaction.
  void put_pending(const std::string& email, const std::string& device_id, const std::string& device_type,
                   const std::string& token_hash, int64_t now, const std::string& pickup_hash = {},
                   const std::string& client_addr = {});
  // Confirms the request carrying this token when it is younger than max_age_ms; gives its address.
  std::optional<std::string> confirm_pending_token(const std::string& token_hash, int64_t now, int64_t max_age_ms);
  // Confirms every waiting request of the address; gives the confirmed device ids.
  std::vector<std::string> approve_pending(const std::string& email, int64_t now);
  // Confirms the one waiting request of the address and device; false when there is none.
  bool approve_device(const std::string& email, const std::string& device_id, int64_t now);
  // The address's bound devices, then its waiting requests, each by first-seen time.
  std::vector<AccountDevice> account_devices(const std::string& email);
  // Removes the device's key and any waiting request; false when neither was there.
  bool revoke_device(const std::string& email, const std::string& device_id);
  // Turns a confirmed request into a key, in one transaction.
  void complete_pending(const std::string& email, const std::string& device_id, const std::string& key_hash,
                        int64_t now);
  void drop_pending(const std::string& email, const std::string& device_id);

  // Documents, kept as their top-level parts with a revision per account.
  // Replaces the whole document (every part) and counts a revision.
  void put_document(const std::string& email, const std::string& body, const std::string& source, int64_t now);
  // In one transaction: when base_revision is given and is not the stored revision, nothing
  // changes; otherwise the given parts replace the stored ones of the same keys (the others
  // stay) and the revision goes up by one.
  PushResult push_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                        std::optional<int64_t> base_revision, const std::string& source, int64_t now);
  std::optional<StoredDocument> document(const std::string& email);

  // Live positions. A report older than the stored one is ignored (reports may arrive late).
  // Returns false when the device is new and the table already holds max_devices.
  bool put_position(const LivePosition& p, int64_t max_devices);
  // Many in one transaction, in order (a later one of the same device wins); put_position's
  // answer for each.
  std::vector<bool> put_positions(const std::vector<LivePosition>& positions, int64_t max_devices);
  std::vector<LiveDevice> live_devices();
  // Moves whenever a transaction is committed, by this Store or by another process; never
  // waits for a write.
  int64_t change_mark();
  void set_device_name(const std::string& id, const std::string& name);

  // Report tokens of live devices. A device id is registered once; the token's hash is kept.
  enum class LiveRegistration { Added, Taken, Full };
  LiveRegistration add_live_device(const std::string& id, const std::string& token_hash, const std::string& client_addr,
                                   int64_t now, int64_t max_devices);
  // The token hash of a registered device; nullopt when unknown.
  std::optional<std::string> live_token_hash(const std::string& id);
  // Forgets devices neither registered nor reporting since `cutoff_ms` (token and position);
  // gives how many tokens went.
  int prune_live_devices(int64_t cutoff_ms);
  std::vector<LiveDeviceEntry> live_device_entries();
  bool remove_live_device(const std::string& id);

  // Tiles.
  std::optional<CachedTile> tile(const std::string& layer, int z, int64_t x, int64_t y);
  void put_tile(const std::string& layer, int z, int64_t x, int64_t y, const CachedTile& tile);

 private:
  class Statement;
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
