#pragma once
#include <libpq-fe.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/data/database_error.h"

namespace zefra::host {

// A result that clears itself.
using PgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// One libpq connection and what its statements share: names for prepared
// statements, the count of the latest command's changes, column names by
// table and position, and the change notices of other connections.
//
// Every command that changes the database is followed, once no transaction is
// open any more, by a NOTIFY on kChangeChannel, so that other connections that
// listen (DataVersion) learn of the commit, whichever process made it.
// Shared (shared_ptr) by the connection and its statements, used by one thread
// at a time; Close leaves the statements still held only their destructors.
class PostgresSession {
 public:
  static constexpr std::string_view kChangeChannel = "zefra_change";
  // The name of column "a" of pg_attribute as the engine spells it: its
  // comment when that is the name in another letter case (see PostgresConnection).
  static constexpr std::string_view kSpelledName =
      "CASE WHEN lower(col_description(a.attrelid, a.attnum)) = a.attname "
      "THEN col_description(a.attrelid, a.attnum) ELSE a.attname END";

  // Connects to the address (a "postgresql://" URI); throws DatabaseError
  // (unavailable) with libpq's message, which never holds the password, and `target`.
  PostgresSession(const std::string& address, std::string target);
  ~PostgresSession();
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  PGconn* handle() const { return conn_; }
  bool open() const { return conn_ != nullptr; }
  void Close() noexcept;
  const std::string& target() const { return target_; }

  // Called at the start of every statement: fails when the connection is
  // closed, and makes it again, once, when the server ended it (the backend
  // was terminated, the server restarted) while no transaction was open.
  // Inside a transaction the loss stands: its work went with the connection,
  // and statements fail until it is rolled back.
  void Usable(std::string_view sql);
  // Moves on each time the connection is made again: the server forgot the prepared statements.
  std::uint64_t generation() const { return generation_; }
  // True when the server ended the connection (a rollback then has nothing left to undo).
  bool lost() const { return conn_ && PQstatus(conn_) != CONNECTION_OK; }

  // Runs `sql` (several statements allowed) and gives its last result; throws on failure.
  PgResult Exec(const std::string& sql);
  // The first column of the first row of `sql` (written with $1, $2 ...) run
  // with the texts as its values; nothing when there is no row.
  std::optional<std::string> FirstValue(const std::string& sql, std::initializer_list<std::string_view> texts = {});
  // Throws DatabaseError with the message of a failed result and `sql`, of the
  // kind its SQLSTATE names; passes a good one through.
  PgResult Check(PgResult result, std::string_view sql);
  [[noreturn]] void Fail(DatabaseError::Kind kind, std::string message, std::string_view sql) const;

  std::string NextStatementName() { return "zs" + std::to_string(++statements_); }

  // Records what a finished command changed; see the class comment.
  void Completed(const PGresult* result);
  void ScriptRan();
  void RolledBack() {
    changedInTransaction_ = false;
    transactionOpen_ = false;
  }
  int changes() const { return changes_; }
  bool inserted() const { return inserted_; }
  bool inTransaction() const;

  // The name of column `column` (1-based) of the table with the id `table`.
  const std::string& ColumnName(Oid table, int column);
  const std::string& TableName(Oid table);

  // Counts the change notices of other connections since the previous call.
  std::int64_t ChangeNotices();

 private:
  void NotifyWhenIdle();
  void Configure();
  bool EndedByServer() const;
  void Reconnect(std::string_view sql);

  PGconn* conn_ = nullptr;
  std::string target_;
  std::uint64_t statements_ = 0;
  int changes_ = 0;
  bool inserted_ = false;
  bool changedInTransaction_ = false;
  bool listening_ = false;
  bool transactionOpen_ = false;  // as the latest statement found it
  std::uint64_t generation_ = 0;
  std::int64_t notices_ = 0;
  std::map<std::pair<Oid, int>, std::string> columnNames_;
  std::map<Oid, std::string> tableNames_;
};

}  // namespace zefra::host
