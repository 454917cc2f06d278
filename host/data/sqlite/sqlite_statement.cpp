/*
 * Wraps one compiled SQLite statement and converts in both directions between Variants and SQLite
 * values. Values are bound with Bind, rows are advanced with Step, and every driver failure
 * becomes a DatabaseError carrying the statement text. Value turns text from DATE or DATETIME
 * columns back into dates. To do that it relies on Facts, which reads the column descriptions once
 * per compilation and shares them through a shared_ptr. Reset readies the statement for its next
 * use by a cache.
 */
#include "host/data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

#include "host/data/sqlite/sqlite_error.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// The match is case-insensitive but exact, so a declared type such as "TIMESTAMP" is not treated
// as a date. A null type, as for an expression column, gives false.
bool IsDateType(const char* declared) {
  return declared && (EqualsNoCase(declared, "DATETIME") || EqualsNoCase(declared, "DATE"));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes. The text is often a temporary formatted string
// that dies when this call returns.
int BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Empty and Null bind as NULL. When `asDate` is set, a blank value also binds as NULL instead of
// an empty string. Dates, and any value bound `asDate`, are stored as ISO text. Booleans go in as
// 64-bit integers.
int BindValue(sqlite3_stmt* stmt, int index, const Variant& value, bool asDate) {
  using T = Variant::Type;
  if (value.type() == T::Empty || value.type() == T::Null || (asDate && value.isBlank())) {
    return sqlite3_bind_null(stmt, index);
  }
  if (asDate || value.type() == T::Date) return BindText(stmt, index, FormatDateIso(value.toDate()));
  switch (value.type()) {
    case T::Boolean:
    case T::Integer: return sqlite3_bind_int64(stmt, index, value.toInteger());
    case T::Double: return sqlite3_bind_double(stmt, index, value.toDouble());
    default: return BindText(stmt, index, value.toText());
  }
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::string text)
    : db_(db), stmt_(stmt), text_(std::move(text)) {}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

// When there is no connection handle to ask, the failure is reported as out of memory. The kind
// comes from the extended code, whose low byte SqliteErrorKind reads.
void SqliteStatement::Fail(sqlite3* db, std::string_view sql) {
  const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
  const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
  throw DatabaseError(SqliteErrorKind(code, message), message + " in statement: " + std::string(sql));
}

void SqliteStatement::Bind(int index, const Variant& value, bool asDate) {
  if (BindValue(stmt_, index, value, asDate) != SQLITE_OK) Fail(db_, text_);
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(db_, text_);
}

void SqliteStatement::Reset() noexcept {
  // The error sqlite3_reset repeats is the last step's, already raised there.
  sqlite3_reset(stmt_);
  // Each parameter goes back to NULL, so a reused statement never carries over a value bound by
  // its previous user.
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

const std::vector<ColumnInfo>& SqliteStatement::Facts() const {
  // The re-prepare counter rises each time SQLite compiles the statement again. Because
  // columnsCompilation_ starts at -1, the first call always reads the columns.
  const int compilation = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (columns_ && compilation == columnsCompilation_) return *columns_;
  const int count = sqlite3_column_count(stmt_);
  auto columns = std::make_shared<std::vector<ColumnInfo>>();
  columns->reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    const char* origin = sqlite3_column_origin_name(stmt_, index);
    const char* table = sqlite3_column_table_name(stmt_, index);
    const char* name = sqlite3_column_name(stmt_, index);
    columns->push_back(ColumnInfo{name ? name : "", origin ? origin : "", table ? table : "",
                                  IsDateType(sqlite3_column_decltype(stmt_, index))});
  }
  // Record sets holding the previous facts keep them.
  columns_ = std::move(columns);
  columnsCompilation_ = compilation;
  return *columns_;
}

std::shared_ptr<const std::vector<ColumnInfo>> SqliteStatement::Columns() const {
  Facts();
  return columns_;
}

Variant SqliteStatement::Value(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return Variant(static_cast<long long>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(stmt_, index));
    case SQLITE_NULL: return Variant::Null();
    default: {
      // The text is fetched before its byte count, as SQLite requires, and the count keeps any
      // embedded NULs. Blobs also land here as text. A date column whose text does not parse stays
      // text.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      const std::string_view value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
      if (Facts()[static_cast<std::size_t>(index)].isDate) {
        if (auto date = ParseDate(value)) return Variant(*date);
      }
      return Variant(value);
    }
  }
}

}  // namespace zefra::host
