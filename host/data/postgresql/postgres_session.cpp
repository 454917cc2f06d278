#include "host/data/postgresql/postgres_session.h"

#include <poll.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "host/log.h"
#include "host/text.h"

namespace zefra::host {
namespace {

bool IsGood(const PGresult* result) {
  switch (PQresultStatus(result)) {
    case PGRES_COMMAND_OK:
    case PGRES_TUPLES_OK:
    case PGRES_EMPTY_QUERY: return true;
    default: return false;
  }
}

std::string WithoutTrailingBlanks(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The kind of a failed result, by its SQLSTATE; a failure libpq finds itself
// carries none, and is the connection's when that no longer stands.
DatabaseError::Kind KindOf(const PGresult* result, const PGconn* conn) {
  using Kind = DatabaseError::Kind;
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (!state) return PQstatus(conn) == CONNECTION_OK ? Kind::kOther : Kind::kUnavailable;
  const std::string_view code(state);
  if (code.starts_with("23")) return Kind::kConstraint;  // integrity constraint violations
  // Undefined table (and view), column, other object (an index, a type).
  if (code == "42P01" || code == "42703" || code == "42704") return Kind::kMissingObject;
  // Serialization failure, deadlock, lock not available.
  if (code == "40001" || code == "40P01" || code == "55P03") return Kind::kBusy;
  // Connection exceptions; the server shutting down or not yet up.
  if (code.starts_with("08") || code == "57P01" || code == "57P02" || code == "57P03") return Kind::kUnavailable;
  return Kind::kOther;
}

// Commands whose tag names a change of the stored data or schema.
bool ChangesData(std::string_view tag, std::string_view rows) {
  static constexpr std::array<std::string_view, 4> kRowCommands = {"INSERT", "UPDATE", "DELETE", "MERGE"};
  static constexpr std::array<std::string_view, 5> kSchemaCommands = {"CREATE", "ALTER", "DROP", "TRUNCATE", "COMMENT"};
  for (auto command : kRowCommands) {
    if (tag.starts_with(command)) return !rows.empty() && rows != "0";
  }
  for (auto command : kSchemaCommands) {
    if (tag.starts_with(command)) return true;
  }
  return false;
}

// The server's notices ("relation already exists, skipping") go to the log, not to stderr.
void LogNotice(void*, const char* message) { Log(LogLevel::kDebug, "postgresql: " + WithoutTrailingBlanks(message)); }

}  // namespace

PostgresSession::PostgresSession(const std::string& address, std::string target) : target_(std::move(target)) {
  conn_ = PQconnectdb(address.c_str());
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string message = conn_ ? WithoutTrailingBlanks(PQerrorMessage(conn_)) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    throw DatabaseUnreachable("cannot connect to " + target_ + ": " + message);
  }
  PQsetNoticeProcessor(conn_, LogNotice, nullptr);
  Configure();
}

// The engine's dates are local times without a zone, written as "YYYY-MM-DD HH:MM:SS".
void PostgresSession::Configure() { Exec("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'"); }

// A server that ended an idle connection left its last message and the end of
// the stream to read; anything else waiting (notices) is taken in on the way.
bool PostgresSession::EndedByServer() const {
  constexpr int kReads = 4;
  for (int read = 0; read < kReads; ++read) {
    pollfd waiting{PQsocket(conn_), POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0) return false;
    if (!PQconsumeInput(conn_)) return true;
  }
  return PQstatus(conn_) != CONNECTION_OK;
}

void PostgresSession::Usable(std::string_view sql) {
  if (!conn_) Fail(DatabaseError::Kind::kOther, "the connection is closed", sql);
  if (PQstatus(conn_) == CONNECTION_OK) {
    transactionOpen_ = inTransaction();
    if (transactionOpen_ || !EndedByServer()) return;
  }
  if (transactionOpen_) {
    Fail(DatabaseError::Kind::kUnavailable,
         "the connection to " + target_ + " was lost inside a transaction: " +
             WithoutTrailingBlanks(PQerrorMessage(conn_)),
         sql);
  }
  Reconnect(sql);
}

void PostgresSession::Reconnect(std::string_view sql) {
  Log(LogLevel::kWarning, "the connection to " + target_ + " was lost (" +
                              WithoutTrailingBlanks(PQerrorMessage(conn_)) + "); connecting again");
  PQreset(conn_);
  if (PQstatus(conn_) != CONNECTION_OK) {
    Fail(DatabaseError::Kind::kUnavailable,
         "cannot connect again to " + target_ + ": " + WithoutTrailingBlanks(PQerrorMessage(conn_)), sql);
  }
  ++generation_;
  changedInTransaction_ = false;
  // Commits made while the connection was down sent notices to nobody: count one.
  ++notices_;
  Configure();
  if (listening_) Exec("LISTEN " + std::string(kChangeChannel));
}

PostgresSession::~PostgresSession() { Close(); }

void PostgresSession::Close() noexcept {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

void PostgresSession::Fail(DatabaseError::Kind kind, std::string message, std::string_view sql) const {
  message += " in statement: " + std::string(sql);
  if (kind == DatabaseError::Kind::kUnavailable) throw DatabaseUnreachable(message);
  throw DatabaseError(kind, message);
}

PgResult PostgresSession::Check(PgResult result, std::string_view sql) {
  if (!result) {
    // No result at all: out of memory, or the connection is gone.
    if (!conn_) Fail(DatabaseError::Kind::kOther, "the connection is closed", sql);
    Fail(PQstatus(conn_) == CONNECTION_OK ? DatabaseError::Kind::kOther : DatabaseError::Kind::kUnavailable,
         WithoutTrailingBlanks(PQerrorMessage(conn_)), sql);
  }
  if (!IsGood(result.get())) {
    Fail(KindOf(result.get(), conn_), WithoutTrailingBlanks(PQresultErrorMessage(result.get())), sql);
  }
  return result;
}

PgResult PostgresSession::Exec(const std::string& sql) {
  Usable(sql);
  return Check(PgResult(PQexec(conn_, sql.c_str()), PQclear), sql);
}

std::optional<std::string> PostgresSession::FirstValue(const std::string& sql,
                                                       std::initializer_list<std::string_view> texts) {
  Usable(sql);
  std::vector<std::string> held(texts.begin(), texts.end());
  std::vector<const char*> values;
  for (const auto& text : held) values.push_back(text.c_str());
  PgResult result = Check(PgResult(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                values.data(), nullptr, nullptr, 0),
                                   PQclear),
                          sql);
  if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0) return std::nullopt;
  return std::string(PQgetvalue(result.get(), 0, 0));
}

bool PostgresSession::inTransaction() const {
  // A transaction whose connection was lost stays open to its owner until rolled back.
  if (lost()) return transactionOpen_;
  const auto status = conn_ ? PQtransactionStatus(conn_) : PQTRANS_UNKNOWN;
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

void PostgresSession::Completed(const PGresult* result) {
  const std::string_view tag = PQcmdStatus(const_cast<PGresult*>(result));
  const std::string_view rows = PQcmdTuples(const_cast<PGresult*>(result));
  changes_ = rows.empty() ? 0 : std::atoi(rows.data());
  if (tag.starts_with("INSERT")) inserted_ = true;
  if (ChangesData(tag, rows)) changedInTransaction_ = true;
  NotifyWhenIdle();
}

// A script may hold anything, a commit of earlier changes included.
void PostgresSession::ScriptRan() {
  changedInTransaction_ = true;
  NotifyWhenIdle();
}

void PostgresSession::NotifyWhenIdle() {
  if (!changedInTransaction_ || inTransaction()) return;
  changedInTransaction_ = false;
  Exec("NOTIFY " + std::string(kChangeChannel));
}

const std::string& PostgresSession::TableName(Oid table) {
  auto found = tableNames_.find(table);
  if (found != tableNames_.end()) return found->second;
  return tableNames_[table] = FirstValue("SELECT relname FROM pg_class WHERE oid = " + std::to_string(table)).value_or("");
}

const std::string& PostgresSession::ColumnName(Oid table, int column) {
  const auto key = std::make_pair(table, column);
  auto found = columnNames_.find(key);
  if (found != columnNames_.end()) return found->second;
  // All the columns of the table at once: a statement reads several.
  // The engine's spelling where the table was made with one (see PostgresConnection).
  const std::string sql =
      "SELECT a.attnum, " + std::string(kSpelledName) + " FROM pg_attribute a WHERE a.attnum > 0 AND a.attrelid = " +
      std::to_string(table);
  PgResult result = Exec(sql);
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    columnNames_[{table, std::atoi(PQgetvalue(result.get(), row, 0))}] =
        PQgetvalue(result.get(), row, 1);
  }
  return columnNames_[key];
}

std::int64_t PostgresSession::ChangeNotices() {
  if (!listening_) {
    Exec("LISTEN " + std::string(kChangeChannel));
    listening_ = true;
  }
  // A round trip: the server hands over the notices of commits made before it.
  Exec("");
  const int self = PQbackendPID(conn_);
  while (PGnotify* notice = PQnotifies(conn_)) {
    if (notice->be_pid != self) ++notices_;
    PQfreemem(notice);
  }
  return notices_;
}

}  // namespace zefra::host
