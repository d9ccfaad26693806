// libpq connections for the PostgreSQL store: parameterised statements only (the text of a
// statement is always a constant of the code, every value goes as a parameter), a small pool so
// that each thread holds one connection at a time, and a reconnect after the database went away.
// Every failure throws StoreError (the handlers answer 503); its text never holds the password.
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::server {

// The URL with its password (and any password=… parameter) replaced by "***", for logs.
std::string masked_database_url(const std::string& url);

// A parameter of a statement: a text, bytes (bytea), a number or NULL.
class PgParam {
 public:
  PgParam(const std::string& text) : value_(text) {}  // NOLINT: a statement's values read as a list
  PgParam(const char* text) : value_(std::string(text)) {}
  PgParam(int64_t v) : value_(std::to_string(v)) {}
  PgParam(int v) : value_(std::to_string(v)) {}
  PgParam(std::optional<double> v);
  static PgParam bytes(const std::string& data);
  static PgParam null() { return PgParam(); }

  const std::optional<std::string>& value() const { return value_; }
  bool binary() const { return binary_; }

 private:
  PgParam() = default;
  std::optional<std::string> value_;
  bool binary_ = false;
};

// One result; columns are read as text, bytea columns as their bytes.
class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r, PQclear) {}
  int rows() const { return PQntuples(r_.get()); }
  bool null(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
  std::string text(int row, int col) const;
  std::string bytes(int row, int col) const;  // a bytea column
  int64_t integer(int row, int col) const;
  std::optional<int64_t> optional_integer(int row, int col) const;
  std::optional<double> real(int row, int col) const;
  int64_t affected() const;  // rows an INSERT, UPDATE or DELETE touched

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

class PgConnection {
 public:
  explicit PgConnection(const std::string& url);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement with its parameters; throws StoreError on any failure.
  PgResult run(const char* sql, const std::vector<PgParam>& params = {});
  // Statements without parameters, one after another in one round trip.
  void exec(const char* sql);
  bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
  // Reads what the server sent while the connection sat idle, without waiting: a database that
  // went away has closed it, which this finds before a statement is lost on it.
  bool alive();

 private:
  PgResult checked(PGresult* r);
  PGconn* conn_ = nullptr;
};

// BEGIN … COMMIT on a connection, rolled back when the scope is left by an exception.
class PgTransaction {
 public:
  explicit PgTransaction(PgConnection& c, const char* begin = "BEGIN");
  ~PgTransaction();
  // `sql` may add statements after the COMMIT, run in the same round trip.
  void commit(const char* sql = "COMMIT");

 private:
  PgConnection& c_;
  bool done_ = false;
};

// Connections made as they are needed, up to `size`, kept for the next caller; one found broken
// is dropped together with the idle ones (after a restart of the database they are all gone),
// so the next caller connects anew.
class PgPool {
 public:
  PgPool(std::string url, size_t size) : url_(std::move(url)), size_(size) {}

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.give_back(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgConnection& operator*() { return *c_; }
    PgConnection* operator->() { return c_.get(); }

   private:
    PgPool& pool_;
    std::unique_ptr<PgConnection> c_;
  };
  Lease take();

 private:
  void give_back(std::unique_ptr<PgConnection> c);
  std::string url_;
  size_t size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  size_t open_ = 0;
};

}  // namespace kestrune::server
