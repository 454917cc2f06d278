#include "host/data/connection.h"

#include <sqlite3.h>

#include <filesystem>

#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"

namespace zefra::host {
namespace {

constexpr int kBusyTimeoutMs = 5000;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The database file a connection string names.
std::string DatabasePath(std::string_view connectionString) {
  std::string s = Trim(connectionString);
  if (StartsWithNoCase(s, "sqlite:")) return Trim(std::string_view(s).substr(7));
  constexpr std::string_view kKey = "data source=";
  const auto key = ToLowerAscii(s).find(kKey);
  if (key == std::string::npos) return s;
  std::string_view value = std::string_view(s).substr(key + kKey.size());
  value = value.substr(0, value.find(';'));
  std::string path = Trim(value);
  if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front()) {
    path = path.substr(1, path.size() - 2);
  }
  return path;
}

// True when nothing but blanks, semicolons and comments follows a statement.
bool OnlyCommentsLeft(sqlite3* db, const char* tail, const char* end) {
  while (tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest) != SQLITE_OK) return false;
    StatementPtr owned(next);
    if (next) return false;
    if (rest == tail) break;
    tail = rest;
  }
  return true;
}

const Variant& Arg(std::span<Variant> args, std::size_t i) {
  static const Variant kMissing;
  return i < args.size() ? args[i] : kMissing;
}

}  // namespace

void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Connection::~Connection() { Close(); }

void Connection::Open(std::string_view connectionString) { OpenFile(DatabasePath(connectionString), false); }

ConnectionPtr Connection::Create(std::string_view path) {
  auto connection = std::make_shared<Connection>();
  connection->OpenFile(DatabasePath(path), true);
  return connection;
}

void Connection::OpenFile(std::string path, bool create) {
  if (db_) throw Error("the connection is already open (" + path_ + ")");
  if (path.empty()) throw Error("no database file named in the connection string");
  if (!create && !std::filesystem::exists(path)) throw Error("database file not found: " + path);
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw Error(message + ": " + path);
  }
  db_ = db;
  path_ = std::move(path);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    ExecuteScript("PRAGMA journal_mode=WAL");
  } catch (...) {
    Close();
    throw;
  }
}

void Connection::Close() {
  // Record sets may still hold statements; v2 defers the close until they are finalized.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::shared_ptr<Recordset> Connection::Execute(std::string_view sql) {
  std::string translated = TranslateSql(sql);
  sqlite3* db = checkedHandle();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, translated.data(), static_cast<int>(translated.size()), &raw, &tail) != SQLITE_OK) {
    Fail(translated);
  }
  StatementPtr stmt(raw);
  if (!stmt) throw Error("empty statement: " + translated);
  if (!OnlyCommentsLeft(db, tail, translated.data() + translated.size())) {
    throw Error("only one statement can be executed at a time: " + translated);
  }
  if (sqlite3_column_count(raw) == 0) {
    Step(raw, translated);
    return nullptr;
  }
  auto self = std::static_pointer_cast<Connection>(weak_from_this().lock());
  if (!self) throw Error("a connection that returns rows must be shared (std::shared_ptr)");
  auto rs = std::make_shared<Recordset>();
  rs->Adopt(std::move(self), std::move(translated), std::move(stmt));
  return rs;
}

void Connection::ExecuteScript(std::string_view sql) {
  sqlite3* db = checkedHandle();
  const char* pos = sql.data();
  const char* end = sql.data() + sql.size();
  while (pos < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, pos, static_cast<int>(end - pos), &raw, &tail) != SQLITE_OK) {
      Fail(std::string_view(pos, static_cast<std::size_t>(end - pos)));
    }
    StatementPtr stmt(raw);
    const std::string_view text(pos, static_cast<std::size_t>(tail - pos));
    while (stmt && Step(raw, text)) {
    }
    if (tail == pos) break;
    pos = tail;
  }
}

std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(checkedHandle()); }

int Connection::changes() const { return sqlite3_changes(checkedHandle()); }

StatementPtr Connection::Prepare(std::string_view sql) const {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(checkedHandle(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    Fail(sql);
  }
  if (!raw) throw Error("empty statement: " + std::string(sql));
  return StatementPtr(raw);
}

bool Connection::Step(sqlite3_stmt* stmt, std::string_view sql) const {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(sql);
}

void Connection::Fail(std::string_view sql) const {
  const std::string message = db_ ? sqlite3_errmsg(db_) : "the connection is closed";
  throw Error(message + " in statement: " + std::string(sql));
}

sqlite3* Connection::checkedHandle() const {
  if (!db_) throw Error("the connection is closed");
  return db_;
}

const DispatchTable& Connection::dispatchTable() const {
  using Args = std::span<Variant>;
  static const DispatchTable table =
      DispatchBuilder<Connection>("Connection")
          .method("Open",
                  [](Connection& c, Args args) {
                    c.Open(Arg(args, 0).toText());
                    return Variant();
                  })
          .method("Execute",
                  [](Connection& c, Args args) {
                    auto rs = c.Execute(Arg(args, 0).toText());
                    return rs ? Variant(ObjectPtr(std::move(rs))) : Variant();
                  })
          .method("Close",
                  [](Connection& c, Args) {
                    c.Close();
                    return Variant();
                  })
          .build();
  return table;
}

ZEFRA_COMPONENT(Connection, "ADODB.Connection");

}  // namespace zefra::host
