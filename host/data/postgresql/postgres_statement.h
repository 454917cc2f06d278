#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/data/driver_statement.h"
#include "host/data/postgresql/postgres_session.h"

namespace zefra::host {

// A statement prepared on the server under a name of its own; deallocated when
// dropped while its connection is still open. The "?" marks of the engine's
// statements become PostgreSQL's $1, $2 ... at preparation; values travel as
// text beside the statement, never inside it. The first Step runs it and
// receives its rows in one answer, which the following steps walk.
// One thread at a time, as its connection.
class PostgresStatement final : public DriverStatement {
 public:
  // Prepares `text` on the session's connection; throws DatabaseError with the server's message.
  PostgresStatement(std::shared_ptr<PostgresSession> session, std::string text);
  ~PostgresStatement() override;
  PostgresStatement(const PostgresStatement&) = delete;
  PostgresStatement& operator=(const PostgresStatement&) = delete;

  const std::string& text() const override { return text_; }
  void Bind(int index, const Variant& value, bool asDate) override;
  bool Step() override;
  void Reset() noexcept override;
  int ColumnCount() const override;
  std::shared_ptr<const std::vector<ColumnInfo>> Columns() const override;
  Variant Value(int index) const override;

 private:
  void PrepareOnServer();
  void PrepareAgain();
  void Deallocate() noexcept;
  PgResult Run();
  // The rows' result once run, else the description of the prepared statement.
  const PGresult* Shape() const { return rows_ ? rows_.get() : description_.get(); }

  std::shared_ptr<PostgresSession> session_;
  std::string text_;
  std::string name_;
  std::uint64_t generation_ = 0;  // of the session's connection it was prepared on
  PgResult description_{nullptr, PQclear};
  PgResult rows_{nullptr, PQclear};
  std::vector<std::optional<std::string>> values_;
  int row_ = -1;
};

}  // namespace zefra::host
