#include "pg_store.h"

#include <cstdio>
#include <unordered_map>

namespace kestrune::server {

namespace {

// Numbers of the advisory locks this server takes (any other user of the database keeps clear
// of them): migrations at start, and the live positions' device limit.
constexpr int64_t kMigrationLock = 0x4b657374'00000001;
constexpr int64_t kPositionsLock = 0x4b657374'00000002;

// Each migration brings the schema from the version before it to its own; never changed once
// released, only new ones added at the end.
const char* const kMigrations[] = {
    // 1: the tables of the SQLite store, and the shared rate-limit buckets.
    R"SQL(
CREATE TABLE accounts(email text PRIMARY KEY, created_ms bigint NOT NULL);
CREATE TABLE device_keys(
  email text NOT NULL REFERENCES accounts(email), device_id text NOT NULL, device_type text NOT NULL,
  key_hash bytea NOT NULL, created_ms bigint NOT NULL, client_addr text NOT NULL DEFAULT '',
  PRIMARY KEY(email, device_id));
CREATE TABLE pending_bindings(
  email text NOT NULL, device_id text NOT NULL, device_type text NOT NULL, token_hash bytea NOT NULL UNIQUE,
  created_ms bigint NOT NULL, confirmed_ms bigint, pickup_hash bytea, client_addr text NOT NULL DEFAULT '',
  PRIMARY KEY(email, device_id));
CREATE TABLE document_revisions(
  email text PRIMARY KEY, revision bigint NOT NULL, source text NOT NULL, updated_ms bigint NOT NULL);
CREATE TABLE document_parts(
  email text NOT NULL, key text NOT NULL, position integer NOT NULL, value text NOT NULL, PRIMARY KEY(email, key));
CREATE UNLOGGED TABLE live_devices(
  id text PRIMARY KEY, lat double precision NOT NULL, lon double precision NOT NULL, speed_kmh double precision,
  altitude double precision, battery double precision, fix_ms bigint NOT NULL);
CREATE TABLE device_names(id text PRIMARY KEY, name text NOT NULL);
CREATE TABLE live_tokens(
  id text PRIMARY KEY, token_hash bytea NOT NULL, created_ms bigint NOT NULL, client_addr text NOT NULL);
CREATE TABLE tiles(
  layer text NOT NULL, z integer NOT NULL, x bigint NOT NULL, y bigint NOT NULL, data bytea NOT NULL,
  content_type text NOT NULL, fetched_ms bigint NOT NULL, PRIMARY KEY(layer, z, x, y));
CREATE UNLOGGED TABLE rate_buckets(
  key text PRIMARY KEY, tokens double precision NOT NULL, at_ms bigint NOT NULL, granted boolean NOT NULL);
CREATE FUNCTION kestrune_refill(tokens double precision, at_ms bigint, burst double precision,
  per_ms double precision, now_ms bigint) RETURNS double precision IMMUTABLE LANGUAGE sql
  AS 'SELECT LEAST(burst, tokens + GREATEST(0, now_ms - at_ms) * per_ms)';
CREATE SEQUENCE change_marks;
)SQL",
};
constexpr int kSchemaVersion = sizeof kMigrations / sizeof kMigrations[0];

// Moves the change mark; run after a commit, so a reader that sees the new mark also sees what
// was committed (a process killed in between leaves the mark behind: the list's body is rebuilt
// within a second anyway).
constexpr const char* kCommitAndMark = "COMMIT; SELECT nextval('change_marks')";

// A PostgreSQL array literal ({"a","b\"c"}) of texts, each quoted.
std::string text_array(const std::vector<std::string>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    out += i ? ",\"" : "\"";
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

std::string number_array(const std::vector<std::optional<double>>& items) {
  std::string out = "{";
  char text[40];
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (!items[i]) out += "NULL";
    else {
      std::snprintf(text, sizeof text, "%.17g", *items[i]);
      out += text;
    }
  }
  return out + "}";
}

}  // namespace

PgStore::PgStore(const std::string& url, size_t connections) : pool_(url, connections), watcher_(url, 1) {
  auto c = pool_.take();
  migrate(*c);
}

void PgStore::migrate(PgConnection& c) {
  // Processes starting together take turns; the lock goes with the session at the latest.
  c.run("SELECT pg_advisory_lock($1)", {kMigrationLock});
  try {
    c.exec("CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL)");
    int64_t version = c.run("SELECT coalesce(max(version), 0) FROM schema_version").integer(0, 0);
    if (version > kSchemaVersion)
      throw StoreError("База сделана более новой версией сервера (схема " + std::to_string(version) +
                       "): запустите её или новее");
    for (int v = static_cast<int>(version) + 1; v <= kSchemaVersion; ++v) {
      PgTransaction tx(c);
      c.exec(kMigrations[v - 1]);
      c.run("INSERT INTO schema_version(version) VALUES($1)", {v});
      tx.commit();
    }
  } catch (...) {
    if (!c.broken()) c.run("SELECT pg_advisory_unlock($1)", {kMigrationLock});
    throw;
  }
  c.run("SELECT pg_advisory_unlock($1)", {kMigrationLock});
}

PgResult PgStore::write(const char* sql, const std::vector<PgParam>& params) {
  auto c = pool_.take();
  PgResult r = c->run(sql, params);
  c->exec("SELECT nextval('change_marks')");
  return r;
}

void PgStore::write_device_key(PgConnection& c, const std::string& email, const std::string& device_id,
                               const std::string& device_type, const std::string& key_hash, int64_t now,
                               const std::string& client_addr) {
  c.run("INSERT INTO accounts(email, created_ms) VALUES($1, $2) ON CONFLICT DO NOTHING", {email, now});
  c.run(
      "INSERT INTO device_keys(email, device_id, device_type, key_hash, created_ms, client_addr) "
      "VALUES($1, $2, $3, $4, $5, $6) "
      "ON CONFLICT(email, device_id) DO UPDATE SET device_type=excluded.device_type, "
      "key_hash=excluded.key_hash, created_ms=excluded.created_ms, client_addr=excluded.client_addr",
      {email, device_id, device_type, PgParam::bytes(key_hash), now, client_addr});
}

bool PgStore::has_account(const std::string& email) {
  return pool_.take()->run("SELECT 1 FROM accounts WHERE email=$1", {email}).rows() > 0;
}

void PgStore::set_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                             const std::string& key_hash, int64_t now, const std::string& client_addr) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  write_device_key(*c, email, device_id, device_type, key_hash, now, client_addr);
  tx.commit(kCommitAndMark);
}

std::vector<DeviceKey> PgStore::device_keys(const std::string& email) {
  PgResult r = pool_.take()->run("SELECT device_id, device_type, key_hash FROM device_keys WHERE email=$1", {email});
  std::vector<DeviceKey> out;
  for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.bytes(i, 2)});
  return out;
}

int PgStore::device_count(const std::string& email) {
  return static_cast<int>(pool_.take()->run("SELECT count(*) FROM device_keys WHERE email=$1", {email}).integer(0, 0));
}

std::optional<PendingBinding> PgStore::pending(const std::string& email, const std::string& device_id) {
  PgResult r = pool_.take()->run(
      "SELECT device_type, created_ms, confirmed_ms, pickup_hash FROM pending_bindings WHERE email=$1 AND device_id=$2",
      {email, device_id});
  if (r.rows() == 0) return std::nullopt;
  PendingBinding p;
  p.device_type = r.text(0, 0);
  p.created_ms = r.integer(0, 1);
  p.confirmed_ms = r.optional_integer(0, 2);
  if (!r.null(0, 3)) p.pickup_hash = r.bytes(0, 3);
  return p;
}

void PgStore::put_pending(const std::string& email, const std::string& device_id, const std::string& device_type,
                          const std::string& token_hash, int64_t now, const std::string& pickup_hash,
                          const std::string& client_addr) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  // Requests older than two days can no longer be confirmed or picked up: let them go.
  c->run("DELETE FROM pending_bindings WHERE created_ms < $1", {now - int64_t(2) * 24 * 3600 * 1000});
  c->run(
      "INSERT INTO pending_bindings(email, device_id, device_type, token_hash, created_ms, confirmed_ms, "
      "pickup_hash, client_addr) VALUES($1, $2, $3, $4, $5, NULL, $6, $7) "
      "ON CONFLICT(email, device_id) DO UPDATE SET device_type=excluded.device_type, "
      "token_hash=excluded.token_hash, created_ms=excluded.created_ms, confirmed_ms=NULL, "
      "pickup_hash=excluded.pickup_hash, client_addr=excluded.client_addr",
      {email, device_id, device_type, PgParam::bytes(token_hash), now, PgParam::bytes(pickup_hash), client_addr});
  tx.commit(kCommitAndMark);
}

std::optional<std::string> PgStore::confirm_pending_token(const std::string& token_hash, int64_t now,
                                                          int64_t max_age_ms) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  PgResult r = c->run("SELECT email FROM pending_bindings WHERE token_hash=$1 AND created_ms>=$2 FOR UPDATE",
                      {PgParam::bytes(token_hash), now - max_age_ms});
  if (r.rows() == 0) return std::nullopt;
  c->run("UPDATE pending_bindings SET confirmed_ms=$1 WHERE token_hash=$2 AND confirmed_ms IS NULL",
         {now, PgParam::bytes(token_hash)});
  tx.commit(kCommitAndMark);
  return r.text(0, 0);
}

std::vector<std::string> PgStore::approve_pending(const std::string& email, int64_t now) {
  // Approval counts from now, so an old request gets the full pickup time.
  PgResult r = write(
      "UPDATE pending_bindings SET confirmed_ms=$1, created_ms=$1 WHERE email=$2 AND confirmed_ms IS NULL "
      "RETURNING device_id",
      {now, email});
  std::vector<std::string> ids;
  for (int i = 0; i < r.rows(); ++i) ids.push_back(r.text(i, 0));
  return ids;
}

void PgStore::complete_pending(const std::string& email, const std::string& device_id, const std::string& key_hash,
                               int64_t now) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  // Deleted first: of two processes picking up the same key only one finds the request.
  PgResult r = c->run(
      "DELETE FROM pending_bindings WHERE email=$1 AND device_id=$2 AND confirmed_ms IS NOT NULL "
      "RETURNING device_type, client_addr",
      {email, device_id});
  if (r.rows() == 0) throw StoreError("no confirmed binding");
  write_device_key(*c, email, device_id, r.text(0, 0), key_hash, now, r.text(0, 1));
  tx.commit(kCommitAndMark);
}

void PgStore::drop_pending(const std::string& email, const std::string& device_id) {
  write("DELETE FROM pending_bindings WHERE email=$1 AND device_id=$2", {email, device_id});
}

bool PgStore::approve_device(const std::string& email, const std::string& device_id, int64_t now) {
  // Approval counts from now, so an old request gets the full pickup time.
  return write(
             "UPDATE pending_bindings SET confirmed_ms=$1, created_ms=$1 WHERE email=$2 AND device_id=$3 "
             "AND confirmed_ms IS NULL",
             {now, email, device_id})
             .affected() > 0;
}

std::vector<AccountDevice> PgStore::account_devices(const std::string& email) {
  auto c = pool_.take();
  PgTransaction tx(*c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  std::vector<AccountDevice> out;
  PgResult keys = c->run(
      "SELECT device_id, device_type, created_ms, client_addr FROM device_keys WHERE email=$1 "
      "ORDER BY created_ms, device_id COLLATE \"C\"",
      {email});
  for (int i = 0; i < keys.rows(); ++i)
    out.push_back({keys.text(i, 0), keys.text(i, 1), keys.integer(i, 2), keys.text(i, 3), true, {}});
  PgResult waiting = c->run(
      "SELECT device_id, device_type, created_ms, client_addr, confirmed_ms FROM pending_bindings "
      "WHERE email=$1 ORDER BY created_ms, device_id COLLATE \"C\"",
      {email});
  for (int i = 0; i < waiting.rows(); ++i)
    out.push_back({waiting.text(i, 0), waiting.text(i, 1), waiting.integer(i, 2), waiting.text(i, 3), false,
                   waiting.optional_integer(i, 4)});
  tx.commit();
  return out;
}

bool PgStore::revoke_device(const std::string& email, const std::string& device_id) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  int64_t gone = 0;
  for (const char* sql : {"DELETE FROM device_keys WHERE email=$1 AND device_id=$2",
                          "DELETE FROM pending_bindings WHERE email=$1 AND device_id=$2"})
    gone += c->run(sql, {email, device_id}).affected();
  tx.commit(kCommitAndMark);
  return gone > 0;
}

int64_t PgStore::lock_revision(PgConnection& c, const std::string& email) {
  // A first push of two processes at once: the second INSERT waits for the first's commit.
  c.run(
      "INSERT INTO document_revisions(email, revision, source, updated_ms) VALUES($1, 0, '', 0) "
      "ON CONFLICT DO NOTHING",
      {email});
  return c.run("SELECT revision FROM document_revisions WHERE email=$1 FOR UPDATE", {email}).integer(0, 0);
}

int64_t PgStore::write_parts(PgConnection& c, const std::string& email, const std::vector<DocumentPart>& parts,
                             int64_t revision, const std::string& source, int64_t now) {
  for (const auto& p : parts)
    c.run(
        "INSERT INTO document_parts(email, key, position, value) VALUES($1, $2, $3, $4) "
        "ON CONFLICT(email, key) DO UPDATE SET position=excluded.position, value=excluded.value",
        {email, p.key, part_position(p.key), p.value});
  c.run("UPDATE document_revisions SET revision=$2, source=$3, updated_ms=$4 WHERE email=$1",
        {email, revision + 1, source, now});
  return revision + 1;
}

void PgStore::put_document(const std::string& email, const std::string& body, const std::string& source, int64_t now) {
  std::vector<DocumentPart> parts;
  try {
    parts = split_top_level(body);
  } catch (const std::exception& e) {
    throw StoreError(std::string("not a JSON object: ") + e.what());
  }
  auto c = pool_.take();
  PgTransaction tx(*c);
  int64_t revision = lock_revision(*c, email);
  c->run("DELETE FROM document_parts WHERE email=$1", {email});
  write_parts(*c, email, parts, revision, source, now);
  tx.commit(kCommitAndMark);
}

PushResult PgStore::push_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                               std::optional<int64_t> base_revision, const std::string& source, int64_t now) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  int64_t current = lock_revision(*c, email);
  if (base_revision && *base_revision != current) return {false, current};  // rolled back
  int64_t revision = write_parts(*c, email, parts, current, source, now);
  tx.commit(kCommitAndMark);
  return {true, revision};
}

std::optional<StoredDocument> PgStore::document(const std::string& email) {
  auto c = pool_.take();
  // One snapshot, so the parts and the revision are of the same push.
  PgTransaction tx(*c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  PgResult head =
      c->run("SELECT revision, source, updated_ms FROM document_revisions WHERE email=$1 AND revision > 0", {email});
  if (head.rows() == 0) return std::nullopt;
  StoredDocument doc;
  doc.revision = head.integer(0, 0);
  doc.source = head.text(0, 1);
  doc.updated_ms = head.integer(0, 2);
  PgResult rows = c->run("SELECT key, value FROM document_parts WHERE email=$1 ORDER BY position, key", {email});
  std::vector<DocumentPart> parts;
  for (int i = 0; i < rows.rows(); ++i) parts.push_back({rows.text(i, 0), rows.text(i, 1)});
  doc.body = join_parts(parts);
  tx.commit();
  return doc;
}

std::vector<bool> PgStore::put_positions(const std::vector<LivePosition>& positions, int64_t max_devices) {
  std::vector<std::string> ids;
  for (const auto& p : positions) ids.push_back(p.id);
  auto c = pool_.take();
  PgTransaction tx(*c);
  // Batches of several processes take turns, so the device limit holds across them.
  c->run("SELECT pg_advisory_xact_lock($1)", {kPositionsLock});
  std::unordered_map<std::string, int64_t> fix_of;  // of the devices known, and of those written below
  PgResult known = c->run("SELECT id, fix_ms FROM live_devices WHERE id = ANY($1::text[])", {text_array(ids)});
  for (int i = 0; i < known.rows(); ++i) fix_of[known.text(i, 0)] = known.integer(i, 1);
  std::optional<int64_t> devices;                  // counted once, on the first new device
  std::unordered_map<std::string, size_t> latest;  // id -> the position written for it
  std::vector<bool> stored;
  for (size_t i = 0; i < positions.size(); ++i) {
    const LivePosition& p = positions[i];
    auto it = fix_of.find(p.id);
    if (it != fix_of.end()) {
      if (it->second > p.fix_ms) {  // a late report of an older fix
        stored.push_back(true);
        continue;
      }
    } else {
      if (!devices) devices = c->run("SELECT count(*) FROM live_devices").integer(0, 0);
      if (*devices >= max_devices) {
        stored.push_back(false);
        continue;
      }
      ++*devices;
    }
    fix_of[p.id] = p.fix_ms;
    latest[p.id] = i;
    stored.push_back(true);
  }
  if (!latest.empty()) {
    std::vector<std::string> written;
    std::vector<std::optional<double>> lat, lon, speed, altitude, battery, fix;
    for (const auto& [id, i] : latest) {
      const LivePosition& p = positions[i];
      written.push_back(id);
      lat.push_back(p.lat);
      lon.push_back(p.lon);
      speed.push_back(p.speed_kmh);
      altitude.push_back(p.altitude);
      battery.push_back(p.battery);
      fix.push_back(static_cast<double>(p.fix_ms));
    }
    c->run(
        "INSERT INTO live_devices(id, lat, lon, speed_kmh, altitude, battery, fix_ms) "
        "SELECT * FROM unnest($1::text[], $2::float8[], $3::float8[], $4::float8[], $5::float8[], $6::float8[], "
        "$7::int8[]) "
        "ON CONFLICT(id) DO UPDATE SET lat=excluded.lat, lon=excluded.lon, speed_kmh=excluded.speed_kmh, "
        "altitude=excluded.altitude, battery=excluded.battery, fix_ms=excluded.fix_ms",
        {text_array(written), number_array(lat), number_array(lon), number_array(speed), number_array(altitude),
         number_array(battery), number_array(fix)});
  }
  tx.commit(kCommitAndMark);
  return stored;
}

std::vector<LiveDevice> PgStore::live_devices() {
  PgResult r = pool_.take()->run(
      "SELECT d.id, d.lat, d.lon, d.speed_kmh, d.altitude, d.battery, d.fix_ms, n.name "
      "FROM live_devices d LEFT JOIN device_names n ON n.id = d.id ORDER BY d.id COLLATE \"C\"");
  std::vector<LiveDevice> out;
  out.reserve(static_cast<size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i) {
    LiveDevice d;
    d.position = {r.text(i, 0), *r.real(i, 1), *r.real(i, 2),  r.real(i, 3),
                  r.real(i, 4), r.real(i, 5),  r.integer(i, 6)};
    if (!r.null(i, 7)) d.name = r.text(i, 7);
    out.push_back(std::move(d));
  }
  return out;
}

// A new sequence reads 1 before its first nextval as after it.
int64_t PgStore::change_mark() {
  return watcher_.take()->run("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM change_marks").integer(0, 0);
}

void PgStore::set_device_name(const std::string& id, const std::string& name) {
  write("INSERT INTO device_names(id, name) VALUES($1, $2) ON CONFLICT(id) DO UPDATE SET name=excluded.name",
        {id, name});
}

Store::LiveRegistration PgStore::add_live_device(const std::string& id, const std::string& token_hash,
                                                 const std::string& client_addr, int64_t now, int64_t max_devices) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  c->run("LOCK TABLE live_tokens IN SHARE ROW EXCLUSIVE MODE");  // the count holds until the commit
  if (c->run("SELECT 1 FROM live_tokens WHERE id=$1", {id}).rows() > 0) return LiveRegistration::Taken;
  if (c->run("SELECT count(*) FROM live_tokens").integer(0, 0) >= max_devices) return LiveRegistration::Full;
  c->run("INSERT INTO live_tokens(id, token_hash, created_ms, client_addr) VALUES($1, $2, $3, $4)",
         {id, PgParam::bytes(token_hash), now, client_addr});
  tx.commit(kCommitAndMark);
  return LiveRegistration::Added;
}

std::optional<std::string> PgStore::live_token_hash(const std::string& id) {
  PgResult r = pool_.take()->run("SELECT token_hash FROM live_tokens WHERE id=$1", {id});
  if (r.rows() == 0) return std::nullopt;
  return r.bytes(0, 0);
}

int PgStore::prune_live_devices(int64_t cutoff_ms) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  // Last seen: the latest fix, else the registration. Names are the operator's and stay.
  c->run("DELETE FROM live_devices WHERE fix_ms < $1 AND id NOT IN (SELECT id FROM live_tokens WHERE created_ms >= $1)",
         {cutoff_ms});
  int64_t gone =
      c->run("DELETE FROM live_tokens WHERE created_ms < $1 AND id NOT IN (SELECT id FROM live_devices)", {cutoff_ms})
          .affected();
  tx.commit(kCommitAndMark);
  return static_cast<int>(gone);
}

std::vector<LiveDeviceEntry> PgStore::live_device_entries() {
  PgResult r = pool_.take()->run(
      "SELECT t.id, t.created_ms, d.fix_ms, t.client_addr, n.name FROM live_tokens t "
      "LEFT JOIN live_devices d ON d.id = t.id LEFT JOIN device_names n ON n.id = t.id ORDER BY t.id COLLATE \"C\"");
  std::vector<LiveDeviceEntry> out;
  for (int i = 0; i < r.rows(); ++i) {
    LiveDeviceEntry e{r.text(i, 0), r.integer(i, 1), r.optional_integer(i, 2), r.text(i, 3), {}};
    if (!r.null(i, 4)) e.name = r.text(i, 4);
    out.push_back(std::move(e));
  }
  return out;
}

bool PgStore::remove_live_device(const std::string& id) {
  auto c = pool_.take();
  PgTransaction tx(*c);
  int64_t gone = 0;
  for (const char* sql : {"DELETE FROM live_tokens WHERE id=$1", "DELETE FROM live_devices WHERE id=$1",
                          "DELETE FROM device_names WHERE id=$1"})
    gone += c->run(sql, {id}).affected();
  tx.commit(kCommitAndMark);
  return gone > 0;
}

std::optional<CachedTile> PgStore::tile(const std::string& layer, int z, int64_t x, int64_t y) {
  PgResult r = pool_.take()->run(
      "SELECT data, content_type, fetched_ms FROM tiles WHERE layer=$1 AND z=$2 AND x=$3 AND y=$4", {layer, z, x, y});
  if (r.rows() == 0) return std::nullopt;
  return CachedTile{r.bytes(0, 0), r.text(0, 1), r.integer(0, 2)};
}

void PgStore::put_tile(const std::string& layer, int z, int64_t x, int64_t y, const CachedTile& t) {
  pool_.take()->run(
      "INSERT INTO tiles(layer, z, x, y, data, content_type, fetched_ms) VALUES($1, $2, $3, $4, $5, $6, $7) "
      "ON CONFLICT(layer, z, x, y) DO UPDATE SET data=excluded.data, content_type=excluded.content_type, "
      "fetched_ms=excluded.fetched_ms",
      {layer, z, x, y, PgParam::bytes(t.data), t.content_type, t.fetched_ms});
}

std::optional<RateBucket> PgStore::take_rate_token(const std::string& key, int burst, int64_t period_ms, int64_t now,
                                                   bool take) {
  double per_ms = static_cast<double>(burst) / static_cast<double>(period_ms);
  auto c = pool_.take();
  // Buckets untouched for two hours are full again (no limit refills slower): they carry nothing.
  int64_t pruned = buckets_pruned_ms_.load();
  if (now - pruned > 60 * 1000 && buckets_pruned_ms_.compare_exchange_strong(pruned, now))
    c->run("DELETE FROM rate_buckets WHERE at_ms < $1", {now - int64_t(2) * 3600 * 1000});
  if (!take) {
    PgResult r =
        c->run("SELECT kestrune_refill(tokens, at_ms, $2::float8, $3::float8, $4::int8) FROM rate_buckets WHERE key=$1",
               {key, burst, std::optional<double>(per_ms), now});
    double tokens = r.rows() ? *r.real(0, 0) : burst;
    return RateBucket{tokens >= 1.0, tokens};
  }
  PgResult r = c->run(
      "INSERT INTO rate_buckets AS b(key, tokens, at_ms, granted) VALUES($1, $2::float8 - 1, $4::int8, $2::float8 >= "
      "1) "
      "ON CONFLICT(key) DO UPDATE SET "
      "tokens = kestrune_refill(b.tokens, b.at_ms, $2::float8, $3::float8, $4::int8) - "
      "CASE WHEN kestrune_refill(b.tokens, b.at_ms, $2::float8, $3::float8, $4::int8) >= 1 THEN 1 ELSE 0 END, "
      "granted = kestrune_refill(b.tokens, b.at_ms, $2::float8, $3::float8, $4::int8) >= 1, at_ms = $4::int8 "
      "RETURNING granted, tokens",
      {key, burst, std::optional<double>(per_ms), now});
  return RateBucket{r.text(0, 0) == "t", *r.real(0, 1)};
}

}  // namespace kestrune::server
