#include "pg_connection.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "store.h"

namespace kestrune::server {

namespace {

// libpq's messages end in a line feed and may run over several lines.
std::string one_line(const char* message) {
  std::string s = message ? message : "";
  std::string out;
  for (char c : s) {
    if (c == '\n' || c == '\t') c = ' ';
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string masked_database_url(const std::string& url) {
  // scheme://user:password@host…  and  …?password=…&…; up to the last "@" of the authority, so
  // a password holding a raw "@" is masked whole.
  static const std::regex userinfo(R"(^([a-z]+://[^:/@?#]*):[^/?#]*@)");
  static const std::regex parameter(R"(([?&]password=)[^&#]*)");
  std::string out = std::regex_replace(url, userinfo, "$1:***@");
  return std::regex_replace(out, parameter, "$1***");
}

PgParam::PgParam(std::optional<double> v) {
  if (!v) return;
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", *v);
  value_ = text;
}

PgParam PgParam::bytes(const std::string& data) {
  PgParam p(data);
  p.binary_ = true;
  return p;
}

std::string PgResult::text(int row, int col) const {
  return std::string(PQgetvalue(r_.get(), row, col), static_cast<size_t>(PQgetlength(r_.get(), row, col)));
}

std::string PgResult::bytes(int row, int col) const {
  size_t n = 0;
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)), &n);
  if (!raw) throw StoreError("PostgreSQL: нет памяти");
  std::string out(reinterpret_cast<char*>(raw), n);
  PQfreemem(raw);
  return out;
}

int64_t PgResult::integer(int row, int col) const { return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10); }

std::optional<int64_t> PgResult::optional_integer(int row, int col) const {
  if (null(row, col)) return std::nullopt;
  return integer(row, col);
}

std::optional<double> PgResult::real(int row, int col) const {
  if (null(row, col)) return std::nullopt;
  return std::strtod(PQgetvalue(r_.get(), row, col), nullptr);
}

int64_t PgResult::affected() const { return std::strtoll(PQcmdTuples(r_.get()), nullptr, 10); }

PgConnection::PgConnection(const std::string& url) {
  // The URL comes last so that what it says wins over these defaults. A lock held elsewhere is
  // waited for 5 s, as SQLite's busy timeout does; then the request answers 503.
  const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "options", "dbname", nullptr};
  const char* values[] = {"3", "kestrune-server", "UTF8", "-c lock_timeout=5000", url.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_) throw StoreError("PostgreSQL недоступна: нет памяти");
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = one_line(PQerrorMessage(conn_));
    PQfinish(conn_);
    throw StoreError("PostgreSQL недоступна: " + msg);
  }
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);  // "relation already exists, skipping"
}

PgConnection::~PgConnection() { PQfinish(conn_); }

bool PgConnection::alive() {
  // A server that stops sends its farewell, then closes: the first read may take only the
  // farewell, the second finds the end.
  for (int read = 0; read < 2; ++read)
    if (PQconsumeInput(conn_) != 1 || broken()) return false;
  return true;
}

PgResult PgConnection::checked(PGresult* r) {
  ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(r);
  std::string msg = one_line(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
  if (msg.empty()) msg = one_line(PQerrorMessage(conn_));
  PQclear(r);
  throw StoreError(broken() ? "PostgreSQL недоступна: " + msg : "PostgreSQL: " + msg);
}

PgResult PgConnection::run(const char* sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const PgParam& p : params) {
    // A text parameter ends at its first NUL byte: refused rather than cut short.
    if (!p.binary() && p.value() && p.value()->find('\0') != std::string::npos)
      throw StoreError("PostgreSQL: текст с нулевым байтом не сохраняется");
    values.push_back(p.value() ? p.value()->data() : nullptr);
    lengths.push_back(p.value() ? static_cast<int>(p.value()->size()) : 0);
    formats.push_back(p.binary() ? 1 : 0);
  }
  return checked(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                              formats.data(), 0));
}

void PgConnection::exec(const char* sql) { checked(PQexec(conn_, sql)); }

PgTransaction::PgTransaction(PgConnection& c, const char* begin) : c_(c) { c_.exec(begin); }

PgTransaction::~PgTransaction() {
  if (done_ || c_.broken()) return;
  try {
    c_.exec("ROLLBACK");
  } catch (const StoreError&) {
    // The connection is then broken and will not be used again.
  }
}

void PgTransaction::commit(const char* sql) {
  c_.exec(sql);
  done_ = true;
}

PgPool::Lease PgPool::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
  while (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    if (c->alive()) return Lease(*this, std::move(c));
    --open_;  // closed while idle: a new one is made below
  }
  ++open_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(url_));
  } catch (...) {
    lock.lock();
    --open_;
    freed_.notify_one();
    throw;
  }
}

void PgPool::give_back(std::unique_ptr<PgConnection> c) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!c) return;
  if (c->broken()) {
    open_ -= 1 + idle_.size();
    idle_.clear();
  } else {
    idle_.push_back(std::move(c));
  }
  freed_.notify_all();
}

}  // namespace kestrune::server
