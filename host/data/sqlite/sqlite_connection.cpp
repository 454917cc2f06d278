#include "host/data/sqlite/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/data/sqlite/sqlite_error.h"
#include "host/data/sqlite/sqlite_statement.h"
#include "host/log.h"

namespace zefra::host {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// Compiles the statement at the start of [text, end); `rest` receives where
// the next one starts. Null when the text holds only blanks and comments.
sqlite3_stmt* Compile(sqlite3* db, const char* text, const char* end, const char** rest, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, text, static_cast<int>(end - text), flags, &stmt, rest) != SQLITE_OK) {
    SqliteStatement::Fail(db, std::string_view(text, static_cast<std::size_t>(end - text)));
  }
  return stmt;
}

// True when nothing but blanks, semicolons and comments follows a statement.
bool OnlyCommentsLeft(sqlite3* db, const char* tail, const char* end) {
  while (tail < end) {
    const char* rest = nullptr;
    sqlite3_stmt* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &rest) != SQLITE_OK) return false;
    if (next) {
      sqlite3_finalize(next);
      return false;
    }
    if (rest == tail) break;
    tail = rest;
  }
  return true;
}

std::string Declaration(const ColumnSpec& column) {
  switch (column.kind) {
    case ColumnKind::kRowId: return column.name + " INTEGER PRIMARY KEY AUTOINCREMENT";
    case ColumnKind::kText: return column.name + " TEXT COLLATE NOCASE DEFAULT " + QuoteSqlText(column.fallback);
    case ColumnKind::kInteger:
      return column.name + " INTEGER DEFAULT " + (column.fallback.empty() ? std::string("0") : column.fallback);
    case ColumnKind::kNumber: return column.name + " NUMERIC DEFAULT 0";
    case ColumnKind::kDate: return column.name + " DATETIME";
    case ColumnKind::kStamp: return column.name + " DATETIME DEFAULT (datetime('now','localtime'))";
  }
  return column.name;
}

// Called while another connection holds the lock this one needs: true (non-zero)
// to try again. SQLite's own timeout handler sleeps in steps growing to 100 ms,
// far past the commit of a page's one-row update that a request waits on; this
// one sleeps 100 us at first and at most 1 ms, for kBusyTimeoutMs in all.
int WaitForLock(void*, int attempt) {
  constexpr int kShortWaits = 20;
  constexpr auto kShort = std::chrono::microseconds(100);
  constexpr auto kLong = std::chrono::milliseconds(1);
  const auto waited = std::min(attempt, kShortWaits) * kShort + std::max(attempt - kShortWaits, 0) * kLong;
  if (waited >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(attempt < kShortWaits ? kShort : kLong);
  return 1;
}

// Resets a kept statement on the way out, errors included.
struct ResetAfter {
  DriverStatement& statement;
  ~ResetAfter() { statement.Reset(); }
};

// Memory statistics take a lock that every thread's allocations would share;
// nothing here reads them. Set once, before the library starts; when someone
// else in the process started it first, their settings stand.
void ConfigureLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) {
      Log(LogLevel::kDebug, "sqlite was started before its memory statistics could be turned off");
    }
  });
}

// Pages are read through a mapping of the file (up to 256 MB of it) rather than copied by a read
// call into each connection's own cache: a tenth less work in a generation run, and the many
// connections of a server share the system's copy of the pages.
std::atomic<bool> mapFiles{true};

}  // namespace

void SqliteConnection::MapFiles(bool map) { mapFiles = map; }

SqliteConnection::SqliteConnection(std::string path, bool create, bool toWatch) : path_(std::move(path)) {
  using Kind = DatabaseError::Kind;
  if (path_.empty()) throw DatabaseError(Kind::kUnavailable, "no database file named in the connection string");
  if (!create && !std::filesystem::exists(path_)) {
    throw DatabaseError(Kind::kUnavailable, "database file not found: " + path_);
  }
  ConfigureLibraryOnce();
  // A connection is used by one thread at a time (see DriverConnection), so
  // SQLite's own per-call lock on it would only cost.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (const int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw DatabaseError(SqliteErrorKind(rc, message), message + ": " + path_);
  }
  sqlite3_busy_handler(db_, WaitForLock, nullptr);
  // The journal pragma reads the whole schema into memory, which a connection that only asks for
  // the data version never needs; the connections that write set the journal.
  if (toWatch) return;
  try {
    // In WAL mode a commit then waits for no disk flush (one costs milliseconds, and
    // every article view commits its counter): a commit survives the program
    // crashing; after a power cut or a system crash the last commits before it may
    // be missing, and the database is never left damaged.
    ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    if (mapFiles) ExecuteScript("PRAGMA mmap_size=268435456");
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

// Statements still alive (record sets of a closed connection) keep the handle until they are finalized.
SqliteConnection::~SqliteConnection() {
  dataVersion_.reset();
  hasTable_.reset();
  hasColumn_.reset();
  sqlite3_close_v2(db_);
}

std::unique_ptr<DriverStatement> SqliteConnection::Prepare(std::string_view sql) {
  const char* end = sql.data() + sql.size();
  const char* tail = nullptr;
  sqlite3_stmt* stmt = Compile(db_, sql.data(), end, &tail, SQLITE_PREPARE_PERSISTENT);
  if (!stmt) throw DatabaseError(DatabaseError::Kind::kOther, "empty statement: " + std::string(sql));
  auto statement = std::make_unique<SqliteStatement>(db_, stmt, std::string(sql));
  if (!OnlyCommentsLeft(db_, tail, end)) {
    throw DatabaseError(DatabaseError::Kind::kOther,
                        "only one statement can be executed at a time: " + std::string(sql));
  }
  return statement;
}

void SqliteConnection::ExecuteScript(std::string_view sql) {
  const char* pos = sql.data();
  const char* end = sql.data() + sql.size();
  while (pos < end) {
    const char* tail = nullptr;
    sqlite3_stmt* stmt = Compile(db_, pos, end, &tail, 0);
    if (stmt) {
      SqliteStatement statement(db_, stmt, std::string(pos, static_cast<std::size_t>(tail - pos)));
      while (statement.Step()) {
      }
    }
    if (tail == pos) break;
    pos = tail;
  }
}

std::int64_t SqliteConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int SqliteConnection::Changes() const { return sqlite3_changes(db_); }

std::int64_t SqliteConnection::DataVersion() {
  if (!dataVersion_) dataVersion_ = Prepare("PRAGMA data_version");
  // The read transaction the pragma opens must not outlive it.
  ResetAfter resetAfter{*dataVersion_};
  if (!dataVersion_->Step()) throw Error("PRAGMA data_version gave no row: " + path_);
  return dataVersion_->Value(0).toInteger();
}

void SqliteConnection::Begin() { ExecuteScript("BEGIN IMMEDIATE"); }

void SqliteConnection::Commit() { ExecuteScript("COMMIT"); }

void SqliteConnection::Rollback() { ExecuteScript("ROLLBACK"); }

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

// A deferred transaction reads from one snapshot of the log, taken at its first read.
void SqliteConnection::BeginSnapshot() { ExecuteScript("BEGIN DEFERRED"); }

// VACUUM INTO reads in one read transaction, so the copy is the database as of
// one commit, whatever other connections write meanwhile.
void SqliteConnection::CopyInto(const std::string& path) {
  auto statement = Prepare("VACUUM INTO ?");
  statement->Bind(1, Variant(path));
  while (statement->Step()) {
  }
}

// The backup API writes the pages through this connection in one write
// transaction; other connections wait for its lock as for any writer's.
void SqliteConnection::ReplaceFrom(const std::string& path) {
  sqlite3* source = nullptr;
  if (const int rc = sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
      rc != SQLITE_OK) {
    std::string message = source ? sqlite3_errmsg(source) : "out of memory";
    sqlite3_close(source);
    throw DatabaseError(SqliteErrorKind(rc, message), message + ": " + path);
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> sourceHandle(source, sqlite3_close_v2);
  sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source, "main");
  if (!backup) {
    const std::string message = sqlite3_errmsg(db_);
    throw DatabaseError(SqliteErrorKind(sqlite3_extended_errcode(db_), message), message + ": " + path_);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  int rc = SQLITE_OK;
  while ((rc = sqlite3_backup_step(backup, -1)) != SQLITE_DONE) {
    const bool waiting = rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK;
    if (!waiting || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    throw DatabaseError(SqliteErrorKind(rc, sqlite3_errstr(rc)),
                        std::string("cannot replace the database: ") + sqlite3_errstr(rc) + ": " + path_);
  }
}

std::string SqliteConnection::WithOffset(std::string_view select, std::int64_t offset) const {
  return "SELECT * FROM (\n" + std::string(select) + "\n) LIMIT -1 OFFSET " + std::to_string(offset);
}

void SqliteConnection::CreateTable(const TableSpec& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table.name + " (\n";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    sql += "  " + Declaration(table.columns[i]) + (i + 1 < table.columns.size() ? ",\n" : "");
  }
  if (!table.primaryKey.empty()) {
    std::string key;
    for (const auto& column : table.primaryKey) key += (key.empty() ? "" : ", ") + column;
    sql += ",\n  PRIMARY KEY (" + key + ")";
  }
  sql += "\n);\n";
  for (const auto& columns : table.indexed) {
    sql += "CREATE INDEX IF NOT EXISTS " + IndexName(table.name, columns) + " ON " + table.name + " (" + columns +
           ");\n";
  }
  ExecuteScript(sql);
}

void SqliteConnection::AddColumn(std::string_view table, const ColumnSpec& column) {
  ExecuteScript("ALTER TABLE " + std::string(table) + " ADD COLUMN " + Declaration(column));
}

bool SqliteConnection::HasRow(std::unique_ptr<DriverStatement>& kept, std::string_view sql,
                              std::initializer_list<std::string_view> texts) {
  if (!kept) kept = Prepare(sql);
  // The read transaction the step opens must not outlive the call.
  ResetAfter resetAfter{*kept};
  int i = 0;
  for (auto text : texts) kept->Bind(++i, Variant(text));
  return kept->Step();
}

bool SqliteConnection::HasTable(std::string_view name) {
  return HasRow(hasTable_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {name});
}

bool SqliteConnection::HasColumn(std::string_view table, std::string_view column) {
  return HasRow(hasColumn_, "SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE", {table, column});
}

std::vector<TableSpec> SqliteConnection::Tables() {
  std::vector<TableSpec> tables;
  auto names = Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!' "
                       "ORDER BY rowid");
  while (names->Step()) tables.emplace_back(names->Value(0).toText(), std::vector<ColumnSpec>{});
  auto columns = Prepare("SELECT name, upper(type), dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
  auto keyParts = Prepare("SELECT count(*) FROM pragma_table_info(?) WHERE pk > 0");
  auto indexes = Prepare("SELECT name FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name");
  auto indexColumns = Prepare("SELECT name, desc FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
  for (auto& table : tables) {
    keyParts->Bind(1, Variant(table.name));
    keyParts->Step();
    const bool singleKey = keyParts->Value(0).toInteger() == 1;
    keyParts->Reset();
    std::vector<std::pair<std::int64_t, std::string>> key;
    columns->Bind(1, Variant(table.name));
    while (columns->Step()) {
      ColumnSpec column{columns->Value(0).toText(), ColumnKind::kText, {}};
      const std::string type = columns->Value(1).toText();
      const Variant fallback = columns->Value(2);
      const std::int64_t keyPart = columns->Value(3).toInteger();
      if (type == "INTEGER" && keyPart > 0 && singleKey) {
        column.kind = ColumnKind::kRowId;
      } else if (type == "TEXT") {
        column.fallback = UnquoteSqlText(fallback.isNull() ? "" : fallback.toText());
      } else if (type == "INTEGER") {
        column.kind = ColumnKind::kInteger;
        column.fallback = fallback.isNull() ? "" : fallback.toText();
      } else if (type == "NUMERIC") {
        column.kind = ColumnKind::kNumber;
      } else if (type == "DATETIME") {
        column.kind = fallback.isNull() ? ColumnKind::kDate : ColumnKind::kStamp;
      } else {
        throw Error("column " + table.name + "." + column.name + " has the type \"" + type +
                    "\", which no table of the engine declares: " + path_);
      }
      if (keyPart > 0 && column.kind != ColumnKind::kRowId) key.emplace_back(keyPart, column.name);
      table.columns.push_back(std::move(column));
    }
    columns->Reset();
    std::sort(key.begin(), key.end());
    for (auto& part : key) table.primaryKey.push_back(std::move(part.second));
    indexes->Bind(1, Variant(table.name));
    while (indexes->Step()) {
      std::string list;
      indexColumns->Bind(1, indexes->Value(0));
      while (indexColumns->Step()) {
        list += (list.empty() ? "" : ", ") + indexColumns->Value(0).toText() +
                (indexColumns->Value(1).toInteger() ? " DESC" : "");
      }
      indexColumns->Reset();
      table.indexed.push_back(std::move(list));
    }
    indexes->Reset();
  }
  return tables;
}

}  // namespace zefra::host
