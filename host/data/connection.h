#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/dispatch.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zefra::host {

class Recordset;
class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
// A compiled statement, finalized when dropped.
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// An open database, as the host's connection object ("ADODB.Connection").
// SQLite is the driver: WAL journal, a busy time-out, one connection per thread.
// Statements arrive in the original dialect and are translated at this boundary.
class Connection : public Dispatchable {
 public:
  Connection() = default;
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Accepts a file path, "sqlite:<path>", or a string holding "Data Source=<path>".
  // The file must exist: a database is only made by Create.
  // Throws zefra::Error with the driver's message when the file cannot be opened.
  void Open(std::string_view connectionString);
  // Opens the database file at path, making an empty one when there is none;
  // for the code that lays down a schema.
  static ConnectionPtr Create(std::string_view path);
  bool isOpen() const { return db_ != nullptr; }
  void Close();

  // A statement that returns rows gives a forward record set; any other runs
  // and gives null. One statement only: text after it is refused.
  std::shared_ptr<Recordset> Execute(std::string_view sql);
  // Runs several statements (schema scripts); no translation.
  void ExecuteScript(std::string_view sql);
  std::int64_t lastInsertRowId() const;
  int changes() const;

  // Compiles one statement as it stands (no translation).
  StatementPtr Prepare(std::string_view sql) const;
  // Steps a statement: true with a row, false when done. Both throw zefra::Error
  // carrying the driver's message and the statement.
  bool Step(sqlite3_stmt* stmt, std::string_view sql) const;
  [[noreturn]] void Fail(std::string_view sql) const;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  const DispatchTable& dispatchTable() const override;

 private:
  void OpenFile(std::string path, bool create);
  sqlite3* checkedHandle() const;

  sqlite3* db_ = nullptr;
  std::string path_;
};

}  // namespace zefra::host
