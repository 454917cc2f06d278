#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/driver_statement.h"
#include "host/data/sql_dialect.h"
#include "host/data/table_spec.h"

namespace zefra::host {

// An open database of one driver (SQLite, PostgreSQL). Only host/data sees drivers:
// Connection wraps one, and a driver implements this interface and nothing
// above host/data changes. A driver connection belongs to one Connection,
// used by one thread at a time. Failures of the database throw DatabaseError
// carrying the driver's message (and the statement, where there is one).
class DriverConnection {
 public:
  virtual ~DriverConnection() = default;

  // Picks the driver a connection string names and opens it: a
  // "postgresql://" (or "postgres://") address opens a PostgreSQL database,
  // which always exists already; a file path, "sqlite:<path>", or an ADO-style
  // string holding "Data Source=<path>" opens an SQLite file, which without
  // `create` must exist already.
  static std::unique_ptr<DriverConnection> Open(std::string_view connectionString, bool create);
  // Opens an existing database only to read its data version (DataVersion): an SQLite file is
  // opened without setting its journal, and so without reading its schema.
  static std::unique_ptr<DriverConnection> OpenToWatch(std::string_view connectionString);

  // What the connection string named (the database file, or the address with
  // any password masked), for messages.
  virtual const std::string& target() const = 0;

  // One statement, compiled as it stands. Text after it other than blanks,
  // semicolons and comments is refused, as is an empty statement.
  virtual std::unique_ptr<DriverStatement> Prepare(std::string_view sql) = 0;
  // Runs several statements one after another (schema scripts); rows are skipped.
  virtual void ExecuteScript(std::string_view sql) = 0;
  virtual std::int64_t LastInsertRowId() const = 0;
  virtual int Changes() const = 0;
  // A number that differs from the one the previous call gave once any other
  // connection, of this process or another, has committed a change in between
  // (this connection's own changes do not count).
  virtual std::int64_t DataVersion() = 0;

  // A write transaction, taken at once so that it cannot fail half way for a lock.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;
  // A read-only transaction that sees the database as of one moment, whatever
  // other connections commit meanwhile; ended with Rollback.
  virtual void BeginSnapshot() = 0;

  // ---- Whole-database copies, safe while other connections read and write.
  // Writes a consistent copy of the database into the new file `path` (which must not exist).
  virtual void CopyInto(const std::string& path) = 0;
  // Replaces the whole content of this database with that of the database file
  // `path`, in one write transaction that other connections see as any other.
  virtual void ReplaceFrom(const std::string& path) = 0;

  // ---- Dialect
  virtual SqlDialect dialect() const = 0;
  // The column that addresses a row of `table` ("_rowid_" in SQLite); empty
  // when the table has none, and its rows cannot be written back.
  virtual std::string RowIdColumn(std::string_view table) = 0;
  // A table or column name as the engine spells it, quoted for a statement.
  virtual std::string QuoteName(std::string_view name) const = 0;
  // The rows of `select` from the 0-based row `offset` on.
  virtual std::string WithOffset(std::string_view select, std::int64_t offset) const = 0;

  // ---- Schema
  // Creates the table and its indexes where they are missing.
  virtual void CreateTable(const TableSpec& table) = 0;
  virtual void AddColumn(std::string_view table, const ColumnSpec& column) = 0;
  // Names match without regard to letter case.
  virtual bool HasTable(std::string_view name) = 0;
  virtual bool HasColumn(std::string_view table, std::string_view column) = 0;
  // The tables of the database as CreateTable declared them (columns, keys,
  // indexes), in the order they were made; throws for a column of a type
  // CreateTable never declares.
  virtual std::vector<TableSpec> Tables() = 0;
};

}  // namespace zefra::host
