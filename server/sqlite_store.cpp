/*
 * Keeps accounts, device keys, binding requests, documents, live positions and cached tiles in one
 * SQLite file. Writers lock mutex_ and use db_, with a Transaction around steps that belong
 * together; reads on reader_ lock *read_mutex_, so on a separate connection they do not queue
 * behind a writer of this process. The constructor runs migrate() on db_ before it opens the
 * read-only connections, which need the file and its tables. watcher_ serves change_mark() alone.
 * Documents are split into top-level parts on the way in, counted by revision, and joined again on
 * the way out.
 */
#include "sqlite_store.h"

#include "sqlite_open.h"

namespace kestrune::server {

namespace {

// One more for each change of the tables below (migrate() brings older files forward).
constexpr int64_t kSqliteSchemaVersion = 1;

// Creates only what is missing, so it can run over a file that already has some of the tables. The
// later columns of pending_bindings and device_keys are not in it: migrate() adds them with
// add_column, to new files as well.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  email TEXT PRIMARY KEY, created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS device_keys(
  email TEXT NOT NULL REFERENCES accounts(email), device_id TEXT NOT NULL, device_type TEXT NOT NULL,
  key_hash BLOB NOT NULL, created_ms INTEGER NOT NULL, PRIMARY KEY(email, device_id));
CREATE TABLE IF NOT EXISTS pending_bindings(
  email TEXT NOT NULL, device_id TEXT NOT NULL, device_type TEXT NOT NULL, token_hash BLOB NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL, confirmed_ms INTEGER, PRIMARY KEY(email, device_id));
CREATE TABLE IF NOT EXISTS documents(
  email TEXT PRIMARY KEY, body TEXT NOT NULL, source TEXT NOT NULL, updated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS document_revisions(
  email TEXT PRIMARY KEY, revision INTEGER NOT NULL, source TEXT NOT NULL, updated_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS document_parts(
  email TEXT NOT NULL, key TEXT NOT NULL, position INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(email, key));
CREATE TABLE IF NOT EXISTS live_devices(
  id TEXT PRIMARY KEY, lat REAL NOT NULL, lon REAL NOT NULL, speed_kmh REAL, altitude REAL, battery REAL,
  fix_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS device_names(id TEXT PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS live_tokens(
  id TEXT PRIMARY KEY, token_hash BLOB NOT NULL, created_ms INTEGER NOT NULL, client_addr TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tiles(
  layer TEXT NOT NULL, z INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL, data BLOB NOT NULL,
  content_type TEXT NOT NULL, fetched_ms INTEGER NOT NULL, PRIMARY KEY(layer, z, x, y));
)SQL";

// Owns one prepared statement and finalizes it in the destructor, so it must go before its
// connection is closed. The binders return *this: a temporary can be prepared, bound and stepped
// in one expression and is finalized at the end of it. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `v` may be a temporary that is gone before
    // step().
    check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& blob(int i, const std::string& v) {
    check(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& real(int i, std::optional<double> v) {
    // An absent value is bound as NULL explicitly, so a reused statement does not keep the number
    // of the row before.
    check(v ? sqlite3_bind_double(stmt_, i, *v) : sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // True while a row is there.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Anything else throws, including a broken constraint or a lock not obtained within the busy
    // timeout.
    throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  std::string column_text(int i) {
    // Reads text and blob columns alike, by length, so zero bytes inside a hash or a tile survive.
    // NULL and an empty value both come out as an empty string; where the difference matters, ask
    // column_null first.
    const void* p = sqlite3_column_blob(stmt_, i);
    int n = sqlite3_column_bytes(stmt_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  int64_t column_int(int i) { return sqlite3_column_int64(stmt_, i); }
  // Ends the statement's read: an open read would keep its snapshot past a COMMIT, so the
  // write-ahead log could never be checkpointed back to its start.
  void reset() { sqlite3_reset(stmt_); }
  bool column_null(int i) { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  std::optional<double> column_real(int i) {
    // SQLite would give 0.0 for NULL, which could not be told from a measured zero.
    if (column_null(i)) return std::nullopt;
    return sqlite3_column_double(stmt_, i);
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when the scope is left by an exception.
class Transaction {
 public:
  // A writer takes the write lock at once; a reader (write = false) sees one snapshot.
  explicit Transaction(sqlite3* db, bool write = true) : db_(db) { run(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Transaction() {
    // Also runs on an early return without commit(), which several methods below rely on. The
    // result is ignored because a destructor must not throw.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    run("COMMIT");
    // Set only after COMMIT went through, so a commit that throws is still rolled back.
    done_ = true;
  }

 private:
  void run(const char* sql) { exec_sqlite(db_, sql); }
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace

SqliteStore::SqliteStore(const std::string& path) {
  db_ = open_sqlite(path, SqliteAccess::Write, "базу", SQLITE_OPEN_FULLMUTEX);
  try {
    // Comes before the read-only opens: those cannot create the file, and their queries expect the
    // tables.
    migrate();
    if (path == ":memory:") {
      // Every open of ":memory:" makes a database of its own, so reads have to share db_. watcher_
      // is not opened either, which change_mark() checks.
      reader_ = db_;
      return;
    }
    reader_ = open_sqlite(path, SqliteAccess::Read, "базу", SQLITE_OPEN_FULLMUTEX);
    // The reader gets its own mutex only now that it is a separate connection; sharing db_ it must
    // not be locked apart from it.
    read_mutex_ = &reader_own_mutex_;
    watcher_ = open_sqlite(path, SqliteAccess::Read, "базу", SQLITE_OPEN_FULLMUTEX);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the connections opened
    // so far are closed here.
    close();
    throw;
  }
}

SqliteStore::~SqliteStore() { close(); }

void SqliteStore::close() {
  sqlite3_close(watcher_);
  // For ":memory:" both pointers are the same connection, which may be closed only once. Closing a
  // null handle does nothing.
  if (reader_ != db_) sqlite3_close(reader_);
  sqlite3_close(db_);
}

// The schema's version is the file's user_version: 0 for the files of earlier versions, which
// made their tables as they went and only lack columns added later.
void SqliteStore::migrate() {
  exec("PRAGMA foreign_keys=ON");
  // A log that grew under a burst is cut back once checkpointed.
  exec("PRAGMA journal_size_limit=4194304");
  // Under the write lock: processes starting together take turns, and the second finds the
  // first one's work done.
  Transaction tx(db_);
  Statement version(db_, "PRAGMA user_version");
  version.step();
  int64_t found = version.column_int(0);
  // The row has been read but the statement is still open; ending it here keeps it from outlasting
  // the commit below.
  version.reset();
  // Refused before anything is changed; the exception rolls the transaction back.
  if (found > kSqliteSchemaVersion)
    throw StoreError("База сделана более новой версией сервера (схема " + std::to_string(found) +
                     "): запустите её или новее");
  if (found < kSqliteSchemaVersion) {
    exec(kSchema);
    add_column("pending_bindings", "pickup_hash", "BLOB");
    // SQLite adds a NOT NULL column only with a default that is not null; existing rows then read
    // as having an empty address.
    add_column("pending_bindings", "client_addr", "TEXT NOT NULL DEFAULT ''");
    add_column("device_keys", "client_addr", "TEXT NOT NULL DEFAULT ''");
    migrate_whole_documents();
    exec(("PRAGMA user_version=" + std::to_string(kSqliteSchemaVersion)).c_str());
  }
  tx.commit();
}

// Databases made by an older version lack the newer columns.
void SqliteStore::add_column(const char* table, const char* column, const char* declaration) {
  // SQLite has no ADD COLUMN IF NOT EXISTS, so the column is looked up first. Table and column
  // names cannot be bound in the ALTER below and are pasted in; callers pass literals.
  Statement info(db_, (std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name=?").c_str());
  info.text(1, column);
  if (info.step()) return;
  info.reset();
  exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration).c_str());
}

void SqliteStore::exec(const char* sql) { exec_sqlite(db_, sql); }

// The account (made when new) and the device's key, replacing an earlier key of that device.
// Runs inside the caller's transaction, under its lock.
void SqliteStore::write_device_key(const std::string& email, const std::string& device_id,
                                   const std::string& device_type, const std::string& key_hash, int64_t now,
                                   const std::string& client_addr) {
  // The account comes first because device_keys refers to it by foreign key. IGNORE keeps the
  // created_ms of an account that exists.
  Statement(db_, "INSERT OR IGNORE INTO accounts(email, created_ms) VALUES(?, ?)")
      .text(1, email)
      .integer(2, now)
      .step();
  // With (email, device_id) as the key, a device has at most one row; a second binding overwrites
  // hash, type, time and address instead of adding a key.
  Statement(db_,
            "INSERT INTO device_keys(email, device_id, device_type, key_hash, created_ms, client_addr) "
            "VALUES(?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(email, device_id) DO UPDATE SET device_type=excluded.device_type, "
            "key_hash=excluded.key_hash, created_ms=excluded.created_ms, client_addr=excluded.client_addr")
      .text(1, email)
      .text(2, device_id)
      .text(3, device_type)
      .blob(4, key_hash)
      .integer(5, now)
      .text(6, client_addr)
      .step();
}

bool SqliteStore::has_account(const std::string& email) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  return Statement(reader_, "SELECT 1 FROM accounts WHERE email=?").text(1, email).step();
}

void SqliteStore::set_device_key(const std::string& email, const std::string& device_id, const std::string& device_type,
                                 const std::string& key_hash, int64_t now, const std::string& client_addr) {
  // The transaction makes the account and its key appear together: if the second insert fails, no
  // account without a key is left behind.
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  write_device_key(email, device_id, device_type, key_hash, now, client_addr);
  tx.commit();
}

std::vector<DeviceKey> SqliteStore::device_keys(const std::string& email) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  Statement s(reader_, "SELECT device_id, device_type, key_hash FROM device_keys WHERE email=?");
  s.text(1, email);
  std::vector<DeviceKey> out;
  while (s.step()) out.push_back({s.column_text(0), s.column_text(1), s.column_text(2)});
  return out;
}

int SqliteStore::device_count(const std::string& email) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  Statement s(reader_, "SELECT COUNT(*) FROM device_keys WHERE email=?");
  // COUNT(*) gives a row even when nothing matches, so the result of step() needs no check and an
  // unknown address counts 0.
  s.text(1, email).step();
  return static_cast<int>(s.column_int(0));
}

std::optional<PendingBinding> SqliteStore::pending(const std::string& email, const std::string& device_id) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  Statement s(reader_,
              "SELECT device_type, created_ms, confirmed_ms, pickup_hash FROM pending_bindings "
              "WHERE email=? AND device_id=?");
  s.text(1, email).text(2, device_id);
  if (!s.step()) return std::nullopt;
  PendingBinding p;
  p.device_type = s.column_text(0);
  p.created_ms = s.column_int(1);
  // Left unset while the request still waits for confirmation.
  if (!s.column_null(2)) p.confirmed_ms = s.column_int(2);
  // The column is nullable; a request from before it existed gives an empty hash.
  p.pickup_hash = s.column_text(3);
  return p;
}

void SqliteStore::put_pending(const std::string& email, const std::string& device_id, const std::string& device_type,
                              const std::string& token_hash, int64_t now, const std::string& pickup_hash,
                              const std::string& client_addr) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Requests older than two days can no longer be confirmed or picked up: let them go.
  Statement(db_, "DELETE FROM pending_bindings WHERE created_ms < ?").integer(1, now - 2 * 24 * 3600 * 1000).step();
  // A repeated request of the same device replaces its row, and the NULL takes back any
  // confirmation: the new token has to be confirmed afresh. token_hash is UNIQUE, so REPLACE would
  // also remove another row with the same hash.
  Statement(db_,
            "INSERT OR REPLACE INTO pending_bindings(email, device_id, device_type, token_hash, created_ms, "
            "confirmed_ms, pickup_hash, client_addr) VALUES(?, ?, ?, ?, ?, NULL, ?, ?)")
      .text(1, email)
      .text(2, device_id)
      .text(3, device_type)
      .blob(4, token_hash)
      .integer(5, now)
      .blob(6, pickup_hash)
      .text(7, client_addr)
      .step();
  tx.commit();
}

std::optional<std::string> SqliteStore::confirm_pending_token(const std::string& token_hash, int64_t now,
                                                              int64_t max_age_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // The age limit is inclusive: with now = 10000000 and max_age_ms = 3600000, a request made at
  // 6400000 still passes and one made at 6399999 does not.
  Statement s(db_, "SELECT email FROM pending_bindings WHERE token_hash=? AND created_ms>=?");
  s.blob(1, token_hash).integer(2, now - max_age_ms);
  if (!s.step()) return std::nullopt;
  std::string email = s.column_text(0);
  s.reset();
  // Opening the link a second time changes nothing, as confirmed_ms is already set, yet still
  // gives the address back. Unlike the approve methods, this leaves created_ms alone.
  Statement(db_, "UPDATE pending_bindings SET confirmed_ms=? WHERE token_hash=? AND confirmed_ms IS NULL")
      .integer(1, now)
      .blob(2, token_hash)
      .step();
  tx.commit();
  return email;
}

std::vector<std::string> SqliteStore::approve_pending(const std::string& email, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Read under the write lock tx already holds, so the ids returned are exactly the rows the
  // UPDATE below confirms. The list is empty when nothing waits.
  Statement s(db_, "SELECT device_id FROM pending_bindings WHERE email=? AND confirmed_ms IS NULL");
  s.text(1, email);
  std::vector<std::string> ids;
  while (s.step()) ids.push_back(s.column_text(0));
  s.reset();
  // Approval counts from now, so an old request gets the full pickup time.
  Statement(db_, "UPDATE pending_bindings SET confirmed_ms=?, created_ms=? WHERE email=? AND confirmed_ms IS NULL")
      .integer(1, now)
      .integer(2, now)
      .text(3, email)
      .step();
  tx.commit();
  return ids;
}

void SqliteStore::complete_pending(const std::string& email, const std::string& device_id, const std::string& key_hash,
                                   int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Type and client address come from the request itself, so the key is recorded with what was
  // asked for and confirmed.
  Statement s(db_,
              "SELECT device_type, client_addr FROM pending_bindings WHERE email=? AND device_id=? "
              "AND confirmed_ms IS NOT NULL");
  s.text(1, email).text(2, device_id);
  // Missing and unconfirmed requests end here alike, before any key is written.
  if (!s.step()) throw StoreError("no confirmed binding");
  std::string type = s.column_text(0), addr = s.column_text(1);
  s.reset();
  write_device_key(email, device_id, type, key_hash, now, addr);
  // In one transaction with the key: the request disappears only if the key is stored, and a
  // finished request cannot be completed twice.
  Statement(db_, "DELETE FROM pending_bindings WHERE email=? AND device_id=?").text(1, email).text(2, device_id).step();
  tx.commit();
}

void SqliteStore::drop_pending(const std::string& email, const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement(db_, "DELETE FROM pending_bindings WHERE email=? AND device_id=?").text(1, email).text(2, device_id).step();
}

bool SqliteStore::approve_device(const std::string& email, const std::string& device_id, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Approval counts from now, so an old request gets the full pickup time.
  Statement(db_,
            "UPDATE pending_bindings SET confirmed_ms=?, created_ms=? WHERE email=? AND device_id=? "
            "AND confirmed_ms IS NULL")
      .integer(1, now)
      .integer(2, now)
      .text(3, email)
      .text(4, device_id)
      .step();
  // False when there is no such request or it was confirmed before. sqlite3_changes tells of the
  // latest write only, so it is read before anything else is written.
  bool changed = sqlite3_changes(db_) > 0;
  tx.commit();
  return changed;
}

std::vector<AccountDevice> SqliteStore::account_devices(const std::string& email) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  std::vector<AccountDevice> out;
  // Devices that hold a key come first, then the requests; the bool tells them apart. A device
  // with a key that asks to bind again is listed twice, once in each form.
  Statement keys(reader_,
                 "SELECT device_id, device_type, created_ms, client_addr FROM device_keys WHERE email=? "
                 "ORDER BY created_ms, device_id");
  keys.text(1, email);
  while (keys.step())
    out.push_back({keys.column_text(0), keys.column_text(1), keys.column_int(2), keys.column_text(3), true, {}});
  Statement waiting(reader_,
                    "SELECT device_id, device_type, created_ms, client_addr, confirmed_ms FROM pending_bindings "
                    "WHERE email=? ORDER BY created_ms, device_id");
  waiting.text(1, email);
  while (waiting.step()) {
    AccountDevice d{
        waiting.column_text(0), waiting.column_text(1), waiting.column_int(2), waiting.column_text(3), false, {}};
    // Set for a request that is confirmed but not yet completed.
    if (!waiting.column_null(4)) d.confirmed_ms = waiting.column_int(4);
    out.push_back(std::move(d));
  }
  return out;
}

bool SqliteStore::revoke_device(const std::string& email, const std::string& device_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  Statement(db_, "DELETE FROM device_keys WHERE email=? AND device_id=?").text(1, email).text(2, device_id).step();
  // Taken after each DELETE, since the next one overwrites the count. A device with both a key and
  // a request gives 2, one with neither gives 0 and so false.
  int gone = sqlite3_changes(db_);
  Statement(db_, "DELETE FROM pending_bindings WHERE email=? AND device_id=?").text(1, email).text(2, device_id).step();
  gone += sqlite3_changes(db_);
  tx.commit();
  return gone > 0;
}

// Earlier versions kept each account's document whole in `documents`; it becomes revision 1 of
// its parts. A row that cannot be split stays where it is (nothing is lost). Inside migrate()'s
// transaction.
void SqliteStore::migrate_whole_documents() {
  struct Whole {
    std::string email, body, source;
    int64_t updated_ms;
  };
  // All rows are collected before the first write, so the loop below does not delete from
  // `documents` while a SELECT is still walking it.
  std::vector<Whole> rows;
  {
    Statement s(db_, "SELECT email, body, source, updated_ms FROM documents");
    while (s.step()) rows.push_back({s.column_text(0), s.column_text(1), s.column_text(2), s.column_int(3)});
  }
  for (const auto& row : rows) {
    std::vector<DocumentPart> parts;
    try {
      parts = split_top_level(row.body);
    } catch (const std::exception&) {
      continue;
    }
    // The account already has parts; writing the old whole over them would undo newer pushes. The
    // row stays in `documents`.
    if (stored_revision(row.email) != 0) continue;
    write_parts(row.email, parts, row.source, row.updated_ms);
    // Removed only after its parts are written, within the same transaction.
    Statement(db_, "DELETE FROM documents WHERE email=?").text(1, row.email).step();
  }
}

// 0 when the account holds no document. Under the caller's lock.
int64_t SqliteStore::stored_revision(const std::string& email) {
  Statement s(db_, "SELECT revision FROM document_revisions WHERE email=?");
  s.text(1, email);
  // Stored revisions start at 1, because write_parts adds one to this 0, so 0 cannot be mistaken
  // for a real revision.
  return s.step() ? s.column_int(0) : 0;
}

// Writes the parts over the stored ones and counts a revision; gives the new one. Inside the
// caller's transaction, under its lock.
int64_t SqliteStore::write_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                                 const std::string& source, int64_t now) {
  // Only the given keys are touched; stored parts with other keys stay. That makes this a merge,
  // and a caller that wants a replacement deletes the old parts first, as put_document does.
  for (const auto& p : parts)
    Statement(db_,
              "INSERT INTO document_parts(email, key, position, value) VALUES(?, ?, ?, ?) "
              "ON CONFLICT(email, key) DO UPDATE SET position=excluded.position, value=excluded.value")
        .text(1, email)
        .text(2, p.key)
        .integer(3, part_position(p.key))
        .text(4, p.value)
        .step();
  // Counts once per call, not per part, and also when `parts` is empty: revision 4 becomes 5
  // whether one part or ten were written.
  int64_t revision = stored_revision(email) + 1;
  Statement(db_, "INSERT OR REPLACE INTO document_revisions(email, revision, source, updated_ms) VALUES(?, ?, ?, ?)")
      .text(1, email)
      .integer(2, revision)
      .text(3, source)
      .integer(4, now)
      .step();
  return revision;
}

void SqliteStore::put_document(const std::string& email, const std::string& body, const std::string& source,
                               int64_t now) {
  // Split before the lock is taken: a body that does not parse throws without holding up other
  // writers or touching the stored document.
  std::vector<DocumentPart> parts;
  try {
    parts = split_top_level(body);
  } catch (const std::exception& e) {
    throw StoreError(std::string("not a JSON object: ") + e.what());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Parts missing from the new body must go, as write_parts would keep them. The revision row
  // stays, so the count goes on from its old value instead of starting again at 1.
  Statement(db_, "DELETE FROM document_parts WHERE email=?").text(1, email).step();
  write_parts(email, parts, source, now);
  tx.commit();
}

PushResult SqliteStore::push_parts(const std::string& email, const std::vector<DocumentPart>& parts,
                                   std::optional<int64_t> base_revision, const std::string& source, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  int64_t current = stored_revision(email);
  // A push based on revision 4 while 5 is stored writes nothing and gives {false, 5}, so the
  // caller learns what it missed. A base of 0 fits only an account without a document. Without a
  // base the parts are written whatever is stored.
  if (base_revision && *base_revision != current) return {false, current};
  int64_t revision = write_parts(email, parts, source, now);
  tx.commit();
  return {true, revision};
}

std::optional<StoredDocument> SqliteStore::document(const std::string& email) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One read transaction, so the parts and the revision are of the same push.
  Transaction tx(db_, false);
  Statement head(db_, "SELECT revision, source, updated_ms FROM document_revisions WHERE email=?");
  head.text(1, email);
  // The revision row decides whether a document exists; parts are not looked at without it.
  if (!head.step()) return std::nullopt;
  StoredDocument doc;
  doc.revision = head.column_int(0);
  doc.source = head.column_text(1);
  doc.updated_ms = head.column_int(2);
  // The key breaks ties between equal positions, so the same parts are always joined in the same
  // order.
  Statement rows(db_, "SELECT key, value FROM document_parts WHERE email=? ORDER BY position, key");
  rows.text(1, email);
  std::vector<DocumentPart> parts;
  while (rows.step()) parts.push_back({rows.column_text(0), rows.column_text(1)});
  doc.body = join_parts(parts);
  tx.commit();
  return doc;
}

// Gives one answer per position, in the order received. The whole batch is one transaction: an
// error stores none of it.
std::vector<bool> SqliteStore::put_positions(const std::vector<LivePosition>& positions, int64_t max_devices) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  Statement known(db_, "SELECT fix_ms FROM live_devices WHERE id=?");
  Statement count(db_, "SELECT COUNT(*) FROM live_devices");
  Statement write(db_,
                  "INSERT OR REPLACE INTO live_devices(id, lat, lon, speed_kmh, altitude, battery, fix_ms) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?)");
  std::optional<int64_t> devices;  // counted once, on the first new device
  std::vector<bool> stored;
  for (const LivePosition& p : positions) {
    // A statement that has been stepped takes no new bindings until it is reset.
    known.reset();
    known.text(1, p.id);
    if (known.step()) {
      // The newer stored position stays, but the report still counts as accepted. An equal fix_ms
      // is written again. The lookup sees this batch's own writes, so two reports of one device in
      // it are ordered by their time as well.
      if (known.column_int(0) > p.fix_ms) {  // a late report of an older fix
        stored.push_back(true);
        continue;
      }
    } else {
      if (!devices) {
        count.step();
        devices = count.column_int(0);
      }
      // With max_devices = 20000 and 19999 stored, the first new device is accepted and raises the
      // count to 20000; the next new one gets false. Devices already known are updated even when
      // the table is full.
      if (*devices >= max_devices) {
        stored.push_back(false);
        continue;
      }
      // Kept by hand because the table is counted only once; without it one batch could pass the
      // limit.
      ++*devices;
    }
    write.reset();
    write.text(1, p.id)
        .real(2, p.lat)
        .real(3, p.lon)
        .real(4, p.speed_kmh)
        .real(5, p.altitude)
        .real(6, p.battery)
        .integer(7, p.fix_ms)
        .step();
    stored.push_back(true);
  }
  // Every statement reset before the commit: one left open would keep its snapshot.
  known.reset();
  // The count has given its row but was not stepped to the end, so it is still open.
  count.reset();
  write.reset();
  tx.commit();
  return stored;
}

std::vector<LiveDevice> SqliteStore::live_devices() {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  // Starts from the positions: a device that registered but never reported is not listed, and one
  // without a name is.
  Statement s(reader_,
              "SELECT d.id, d.lat, d.lon, d.speed_kmh, d.altitude, d.battery, d.fix_ms, n.name "
              "FROM live_devices d LEFT JOIN device_names n ON n.id = d.id ORDER BY d.id");
  std::vector<LiveDevice> out;
  while (s.step()) {
    LiveDevice d;
    d.position.id = s.column_text(0);
    // lat and lon are NOT NULL in the schema, so the optional is filled; the fields after them may
    // be absent.
    d.position.lat = *s.column_real(1);
    d.position.lon = *s.column_real(2);
    d.position.speed_kmh = s.column_real(3);
    d.position.altitude = s.column_real(4);
    d.position.battery = s.column_real(5);
    d.position.fix_ms = s.column_int(6);
    if (!s.column_null(7)) d.name = s.column_text(7);
    out.push_back(std::move(d));
  }
  return out;
}

// The value means nothing by itself: a caller compares it with an earlier one from the same store,
// and a difference says that something was written.
int64_t SqliteStore::change_mark() {
  if (!watcher_) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sqlite3_total_changes64(db_);  // one connection: its own changes are all there are
  }
  std::lock_guard<std::mutex> lock(watcher_mutex_);
  // data_version moves when another connection changes the file, not for changes made on the
  // asking connection itself. watcher_ never writes, so it notices the commits of db_ as well as
  // those of other processes.
  Statement s(watcher_, "PRAGMA data_version");
  s.step();
  return s.column_int(0);
}

void SqliteStore::set_device_name(const std::string& id, const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement(db_, "INSERT OR REPLACE INTO device_names(id, name) VALUES(?, ?)").text(1, id).text(2, name).step();
}

Store::LiveRegistration SqliteStore::add_live_device(const std::string& id, const std::string& token_hash,
                                                     const std::string& client_addr, int64_t now, int64_t max_devices) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  {
    Statement known(db_, "SELECT 1 FROM live_tokens WHERE id=?");
    // Asked before the limit, so a known id gets Taken even when the table is full. Both early
    // returns leave through a rollback with nothing written.
    if (known.text(1, id).step()) return LiveRegistration::Taken;
    Statement count(db_, "SELECT COUNT(*) FROM live_tokens");
    count.step();
    // The limit counts registrations here, not reported positions as in put_positions. Check and
    // insert share the write lock, so two processes cannot both take the last place.
    if (count.column_int(0) >= max_devices) return LiveRegistration::Full;
  }
  Statement(db_, "INSERT INTO live_tokens(id, token_hash, created_ms, client_addr) VALUES(?, ?, ?, ?)")
      .text(1, id)
      .blob(2, token_hash)
      .integer(3, now)
      .text(4, client_addr)
      .step();
  tx.commit();
  return LiveRegistration::Added;
}

std::optional<std::string> SqliteStore::live_token_hash(const std::string& id) {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  Statement s(reader_, "SELECT token_hash FROM live_tokens WHERE id=?");
  if (!s.text(1, id).step()) return std::nullopt;
  return s.column_text(0);
}

// Positions go first, because the second DELETE spares tokens that still have one. With a cutoff
// of 1000, a device registered at 500 with a fix at 900 loses both rows, one with a fix at 1100
// keeps both, and one registered at 1200 stays even if its fix is 900. ?1 stands twice in the
// first statement but is bound once.
int SqliteStore::prune_live_devices(int64_t cutoff_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Last seen: the latest fix, else the registration. Names are the operator's and stay.
  Statement(db_,
            "DELETE FROM live_devices WHERE fix_ms < ?1 "
            "AND id NOT IN (SELECT id FROM live_tokens WHERE created_ms >= ?1)")
      .integer(1, cutoff_ms)
      .step();
  Statement(db_, "DELETE FROM live_tokens WHERE created_ms < ? AND id NOT IN (SELECT id FROM live_devices)")
      .integer(1, cutoff_ms)
      .step();
  // Counts the tokens only; a position removed without a token of its own does not show in the
  // result.
  int gone = sqlite3_changes(db_);
  tx.commit();
  return gone;
}

std::vector<LiveDeviceEntry> SqliteStore::live_device_entries() {
  std::lock_guard<std::mutex> lock(*read_mutex_);
  // Starts from the tokens, unlike live_devices(): registered devices that never reported appear
  // with fix_ms unset, and positions without a token do not appear.
  Statement s(reader_,
              "SELECT t.id, t.created_ms, d.fix_ms, t.client_addr, n.name FROM live_tokens t "
              "LEFT JOIN live_devices d ON d.id = t.id LEFT JOIN device_names n ON n.id = t.id ORDER BY t.id");
  std::vector<LiveDeviceEntry> out;
  while (s.step()) {
    LiveDeviceEntry e{s.column_text(0), s.column_int(1), {}, s.column_text(3), {}};
    if (!s.column_null(2)) e.fix_ms = s.column_int(2);
    if (!s.column_null(4)) e.name = s.column_text(4);
    out.push_back(std::move(e));
  }
  return out;
}

bool SqliteStore::remove_live_device(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Transaction tx(db_);
  // Sums the rows of all three tables, so the answer is true even if only a name was left. Unlike
  // pruning, this removes the name too.
  int gone = 0;
  for (const char* table : {"live_tokens", "live_devices", "device_names"}) {
    // A table name cannot be bound, so it is pasted in from the fixed list above; the id is bound.
    Statement(db_, (std::string("DELETE FROM ") + table + " WHERE id=?").c_str()).text(1, id).step();
    gone += sqlite3_changes(db_);
  }
  tx.commit();
  return gone > 0;
}

std::optional<CachedTile> SqliteStore::tile(const std::string& layer, int z, int64_t x, int64_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, "SELECT data, content_type, fetched_ms FROM tiles WHERE layer=? AND z=? AND x=? AND y=?");
  s.text(1, layer).integer(2, z).integer(3, x).integer(4, y);
  if (!s.step()) return std::nullopt;
  // Gives the tile whatever its age; fetched_ms goes along so that the caller can judge it.
  return CachedTile{s.column_text(0), s.column_text(1), s.column_int(2)};
}

void SqliteStore::put_tile(const std::string& layer, int z, int64_t x, int64_t y, const CachedTile& t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A tile fetched again replaces the row of the same layer, z, x and y, with its type and time.
  Statement(db_,
            "INSERT OR REPLACE INTO tiles(layer, z, x, y, data, content_type, fetched_ms) VALUES(?, ?, ?, ?, ?, ?, ?)")
      .text(1, layer)
      .integer(2, z)
      .integer(3, x)
      .integer(4, y)
      .blob(5, t.data)
      .text(6, t.content_type)
      .integer(7, t.fetched_ms)
      .step();
}

}  // namespace kestrune::server
