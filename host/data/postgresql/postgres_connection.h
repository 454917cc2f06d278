#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/data/driver_connection.h"
#include "host/data/postgresql/postgres_session.h"

namespace zefra::host {

// The PostgreSQL driver (libpq), for a site served by several processes or
// machines. One server connection per Connection, used by one thread at a time.
//
// Tables declared through CreateTable keep the engine's behaviour: text columns
// are `citext`, so that every comparison of them (=, <>, IN, LIKE, ORDER BY,
// keys and indexes) ignores letter case without rewriting statements, as the
// SQLite columns do with COLLATE NOCASE; row ids are identity columns; dates
// are timestamps without zone, to the second. Names the engine spells in any
// letter case are folded to lower case, as PostgreSQL folds unquoted names.
class PostgresConnection final : public DriverConnection {
 public:
  // `address` is a "postgresql://" URI; throws DatabaseError (unavailable) when the
  // server cannot be reached (messages show the address with the password masked).
  explicit PostgresConnection(const std::string& address);
  ~PostgresConnection() override;
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // The address with its password replaced by "***": the form for messages and logs.
  static std::string MaskPassword(std::string_view address);

  const std::string& target() const override { return session_->target(); }
  std::unique_ptr<DriverStatement> Prepare(std::string_view sql) override;
  void ExecuteScript(std::string_view sql) override;
  std::int64_t LastInsertRowId() const override;
  int Changes() const override { return session_->changes(); }
  std::int64_t DataVersion() override { return session_->ChangeNotices(); }

  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return session_->inTransaction(); }
  void BeginSnapshot() override;

  // Written through DatabaseCopy, read in one snapshot and compared with the
  // copy before it is kept: a file either driver opens.
  void CopyInto(const std::string& path) override;
  // Every table of the current schema is dropped and made anew from the file,
  // in one write transaction: other connections see the old content or the new.
  void ReplaceFrom(const std::string& path) override;

  SqlDialect dialect() const override { return SqlDialect::kPostgresql; }
  std::string RowIdColumn(std::string_view table) override;
  std::string QuoteName(std::string_view name) const override;
  std::string WithOffset(std::string_view select, std::int64_t offset) const override;

  void CreateTable(const TableSpec& table) override;
  void AddColumn(std::string_view table, const ColumnSpec& column) override;
  bool HasTable(std::string_view name) override;
  bool HasColumn(std::string_view table, std::string_view column) override;
  std::vector<TableSpec> Tables() override;

 private:
  void RequireCitext();

  std::shared_ptr<PostgresSession> session_;
  std::map<std::string, std::string> rowIdColumns_;  // by lower-case table name
  bool citextReady_ = false;
};

}  // namespace zefra::host
