#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/driver_statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zefra::host {

// A compiled SQLite statement; finalized when dropped. The connection handle
// it belongs to stays valid until then (SqliteConnection closes with
// sqlite3_close_v2). One thread at a time, as its connection.
class SqliteStatement final : public DriverStatement {
 public:
  // Takes over `stmt`, compiled on `db` from `text`. Column facts are read once
  // per compilation: SQLite compiles a statement again when its tables change,
  // and a statement kept in the cache must then show the new columns.
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::string text);
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  const std::string& text() const override { return text_; }
  void Bind(int index, const Variant& value, bool asDate) override;
  bool Step() override;
  void Reset() noexcept override;
  int ColumnCount() const override;
  std::shared_ptr<const std::vector<ColumnInfo>> Columns() const override;
  Variant Value(int index) const override;

  // Throws DatabaseError with the connection's last message and `sql`, of the kind its last error code names.
  [[noreturn]] static void Fail(sqlite3* db, std::string_view sql);

 private:
  // The columns of the statement as last compiled.
  const std::vector<ColumnInfo>& Facts() const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string text_;
  mutable std::shared_ptr<const std::vector<ColumnInfo>> columns_;  // read for the compilation counted by columnsCompilation_
  mutable int columnsCompilation_ = -1;      // SQLITE_STMTSTATUS_REPREPARE when columns_ was read
};

}  // namespace zefra::host
