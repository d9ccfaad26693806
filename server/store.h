// The server's data: accounts and device keys, pending bindings, the last pushed document of
// each account, live device positions and names, report tokens. Two backends keep it: one
// SQLite file in the data folder (the default, one host) or a PostgreSQL database that any number
// of processes share. Every write is one transaction, so a killed process keeps every
// acknowledged write and no write is ever half done. A database that cannot be reached or read
// throws StoreError, which the handlers answer with 503.
#pragma once

#include <cstdint>
#include <memory>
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

// A rate-limit bucket after a request: whether it was let through, and the tokens left.
struct RateBucket {
  bool allowed = false;
  double tokens = 0;
};

struct CachedTile {
  std::string data;
  std::string content_type;
  int64_t fetched_ms = 0;
};

// What the handlers ask of the data, whichever database keeps it. Safe to call from many threads.
class Store {
 public:
  Store() = default;
  virtual ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Accounts and keys.
  virtual bool has_account(const std::string& email) = 0;
  // Creates the account when it is missing and sets (or replaces) the device's key.
  virtual void set_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                              const std::string& key_hash, int64_t now, const std::string& client_addr = {}) = 0;
  virtual std::vector<DeviceKey> device_keys(const std::string& email) = 0;
  virtual int device_count(const std::string& email) = 0;

  // Bindings that wait for confirmation, one per address and device.
  virtual std::optional<PendingBinding> pending(const std::string& email, const std::string& device_id) = 0;
  // Replaces any earlier request of the same address and device, and lets requests older than
  // two days go, in one transaction.
  virtual void put_pending(const std::string& email, const std::string& device_id, const std::string& device_type,
                           const std::string& token_hash, int64_t now, const std::string& pickup_hash = {},
                           const std::string& client_addr = {}) = 0;
  // Confirms the request carrying this token when it is younger than max_age_ms; gives its address.
  virtual std::optional<std::string> confirm_pending_token(const std::string& token_hash, int64_t now,
                                                           int64_t max_age_ms) = 0;
  // Confirms every waiting request of the address; gives the confirmed device ids.
  virtual std::vector<std::string> approve_pending(const std::string& email, int64_t now) = 0;
  // Confirms the one waiting request of the address and device; false when there is none.
  virtual bool approve_device(const std::string& email, const std::string& device_id, int64_t now) = 0;
  // The address's bound devices, then its waiting requests, each by first-seen time.
  virtual std::vector<AccountDevice> account_devices(const std::string& email) = 0;
  // Removes the device's key and any waiting request; false when neither was there.
  virtual bool revoke_device(const std::string& email, const std::string& device_id) = 0;
  // Turns a confirmed request into a key, in one transaction.
  virtual void complete_pending(const std::string& email, const std::string& device_id, const std::string& key_hash,
                                int64_t now) = 0;
  virtual void drop_pending(const std::string& email, const std::string& device_id) = 0;

  // Documents, kept as their top-level parts with a revision per account.
  // Replaces the whole document (every part) and counts a revision.
  virtual void put_document(const std::string& email, const std::string& body, const std::string& source,
                            int64_t now) = 0;
  // In one transaction: when base_revision is given and is not the stored revision, nothing
  // changes; otherwise the given parts replace the stored ones of the same keys (the others
  // stay) and the revision goes up by one. Two pushes on the same base never both win.
  virtual PushResult push_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                                std::optional<int64_t> base_revision, const std::string& source, int64_t now) = 0;
  virtual std::optional<StoredDocument> document(const std::string& email) = 0;

  // Live positions. A report older than the stored one is ignored (reports may arrive late).
  // Returns false when the device is new and the table already holds max_devices.
  bool put_position(const LivePosition& p, int64_t max_devices) { return put_positions({p}, max_devices)[0]; }
  // Many in one transaction, in order (a later one of the same device wins); put_position's
  // answer for each.
  virtual std::vector<bool> put_positions(const std::vector<LivePosition>& positions, int64_t max_devices) = 0;
  virtual std::vector<LiveDevice> live_devices() = 0;
  // Moves whenever a transaction is committed, by this Store or by another process; never
  // waits for a write.
  virtual int64_t change_mark() = 0;
  virtual void set_device_name(const std::string& id, const std::string& name) = 0;

  // Report tokens of live devices. A device id is registered once; the token's hash is kept.
  enum class LiveRegistration { Added, Taken, Full };
  virtual LiveRegistration add_live_device(const std::string& id, const std::string& token_hash,
                                           const std::string& client_addr, int64_t now, int64_t max_devices) = 0;
  // The token hash of a registered device; nullopt when unknown.
  virtual std::optional<std::string> live_token_hash(const std::string& id) = 0;
  // Forgets devices neither registered nor reporting since `cutoff_ms` (token and position);
  // gives how many tokens went.
  virtual int prune_live_devices(int64_t cutoff_ms) = 0;
  virtual std::vector<LiveDeviceEntry> live_device_entries() = 0;
  virtual bool remove_live_device(const std::string& id) = 0;

  // Tiles.
  virtual std::optional<CachedTile> tile(const std::string& layer, int z, int64_t x, int64_t y) = 0;
  virtual void put_tile(const std::string& layer, int z, int64_t x, int64_t y, const CachedTile& tile) = 0;

  // Rate limits counted in the database, so that every process serving it counts the same
  // requests: `burst` requests at once, refilled evenly over `period_ms`. `take` takes one
  // request from the bucket when it holds one; without it the bucket is only looked at.
  // nullopt: this store leaves the buckets to each process's memory.
  virtual std::optional<RateBucket> take_rate_token(const std::string& /*key*/, int /*burst*/, int64_t /*period_ms*/,
                                                    int64_t /*now*/, bool /*take*/) {
    return std::nullopt;
  }
};

// True for a PostgreSQL connection URL (postgresql://… or postgres://…).
bool is_postgres_url(const std::string& database);

// The store of `database`: a PostgreSQL URL (with up to `connections` connections), else the
// path of a SQLite file (":memory:" for tests). Brings the schema forward; throws StoreError
// when the database cannot be opened.
std::unique_ptr<Store> open_store(const std::string& database, size_t connections = 16);

}  // namespace kestrune::server
