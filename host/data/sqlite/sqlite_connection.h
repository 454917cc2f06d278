#pragma once
#include <string>

#include "host/data/driver_connection.h"

struct sqlite3;

namespace zefra::host {

// The SQLite driver: a database file in WAL mode with a busy time-out, one
// connection per request thread (a connection is used by one thread at a time).
// Closing is deferred until the last statement of the connection is finalized.
class SqliteConnection final : public DriverConnection {
 public:
  // Throws DatabaseError with the driver's message when the file cannot be opened
  // (of the kind unavailable when it cannot be found or made); without `create`
  // a missing file is refused and not made. A connection `toWatch` only reads the data version
  // (see DriverConnection::OpenToWatch).
  SqliteConnection(std::string path, bool create, bool toWatch = false);
  // See Connection::MapDatabaseFiles.
  static void MapFiles(bool map);
  ~SqliteConnection() override;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  const std::string& target() const override { return path_; }
  std::unique_ptr<DriverStatement> Prepare(std::string_view sql) override;
  void ExecuteScript(std::string_view sql) override;
  std::int64_t LastInsertRowId() const override;
  int Changes() const override;
  std::int64_t DataVersion() override;

  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;
  void BeginSnapshot() override;

  void CopyInto(const std::string& path) override;
  void ReplaceFrom(const std::string& path) override;

  SqlDialect dialect() const override { return SqlDialect::kSqlite; }
  std::string RowIdColumn(std::string_view) override { return "_rowid_"; }
  std::string QuoteName(std::string_view name) const override { return QuoteIdentifier(name); }
  std::string WithOffset(std::string_view select, std::int64_t offset) const override;

  void CreateTable(const TableSpec& table) override;
  void AddColumn(std::string_view table, const ColumnSpec& column) override;
  bool HasTable(std::string_view name) override;
  bool HasColumn(std::string_view table, std::string_view column) override;
  std::vector<TableSpec> Tables() override;

 private:
  // True when the answer of `sql`, with the texts bound, has a row; `kept` holds the statement prepared from
  // `sql` once, for the next call.
  bool HasRow(std::unique_ptr<DriverStatement>& kept, std::string_view sql,
              std::initializer_list<std::string_view> texts);

  sqlite3* db_ = nullptr;
  // Prepared on first use (pages ask whether their tables exist on every request).
  std::unique_ptr<DriverStatement> dataVersion_;
  std::unique_ptr<DriverStatement> hasTable_;
  std::unique_ptr<DriverStatement> hasColumn_;
  std::string path_;
};

}  // namespace zefra::host
