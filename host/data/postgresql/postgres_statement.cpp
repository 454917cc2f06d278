/*
 * Runs one SQL text as a named prepared statement on a PostgreSQL connection. At construction the
 * engine's "?" marks become $1, $2 ... and the statement is prepared and described. Bind stores
 * each value as text or NULL. The first Step executes the statement and keeps the whole result,
 * and later Steps only move through its rows. Value turns a column's text back into a Variant by
 * its pg_type id. The session's generation number tells when the connection was replaced, and the
 * statement is then prepared again with its bound values kept.
 */
#include "host/data/postgresql/postgres_statement.h"

#include <charconv>
#include <cstring>

#include "host/data/database_error.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// Type ids of pg_type that the engine reads as numbers, truth values and dates.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;
constexpr Oid kDate = 1082, kTimestamp = 1114, kTimestampZone = 1184;

// Columns uses this to set ColumnInfo.isDate, so callers can bind written dates as dates.
bool IsDateType(Oid type) { return type == kDate || type == kTimestamp || type == kTimestampZone; }

// "?" marks outside quotes and comments become $1, $2, ...
std::string NumberedMarks(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int mark = 0;
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    std::size_t end = i + 1;
    if (c == '\'' || c == '"') {
      end = sql.find(c, i + 1);
      while (end != std::string_view::npos && end + 1 < sql.size() && sql[end + 1] == c) end = sql.find(c, end + 2);
      // An unclosed quote runs to the end of the text.
      end = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // find gives npos when there is no newline, so min cuts the end at the text's size; the
      // newline itself is copied on the next pass.
      end = std::min(sql.find('\n', i), sql.size());
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '?') {
      // Marks are counted in order of appearance: "a = ? and b = ?" becomes "a = $1 and b = $2".
      out += '$' + std::to_string(++mark);
      ++i;
      continue;
    }
    out.append(sql.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string DoubleText(double value) {
  char buffer[32];
  // With no format given, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale.
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, done.ptr);
}

// A cached plan whose tables changed shape since it was prepared ("select *" after a new column).
bool IsStalePlan(const PGresult* result) {
  // PQresultErrorField takes a non-const PGresult in libpq, hence the casts.
  const char* state = PQresultErrorField(const_cast<PGresult*>(result), PG_DIAG_SQLSTATE);
  const char* message = PQresultErrorField(const_cast<PGresult*>(result), PG_DIAG_MESSAGE_PRIMARY);
  // SQLSTATE 0A000 is feature_not_supported. The message is checked too, so other
  // unsupported-feature errors are not retried.
  return state && std::strcmp(state, "0A000") == 0 && message &&
         std::strstr(message, "cached plan must not change result type") != nullptr;
}

}  // namespace

PostgresStatement::PostgresStatement(std::shared_ptr<PostgresSession> session, std::string text)
    : session_(std::move(session)), text_(std::move(text)) {
  PrepareOnServer();
}

PostgresStatement::~PostgresStatement() { Deallocate(); }

void PostgresStatement::Deallocate() noexcept {
  // Nothing is sent if the statement was never prepared, if the connection is closed or lost, or
  // if the connection changed since preparation, because the name then belongs to a connection
  // that is gone.
  if (name_.empty() || !session_->open() || session_->lost() || generation_ != session_->generation()) return;
  // Deallocation only frees server memory, which the connection's end frees anyway:
  // a failure leaves nothing wrong.
  PgResult result(PQexec(session_->handle(), ("DEALLOCATE " + name_).c_str()), PQclear);
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    Log(LogLevel::kDebug, "statement " + name_ + " not deallocated on " + session_->target());
  }
  // With the name cleared, a later call, such as the destructor's, does nothing.
  name_.clear();
}

void PostgresStatement::PrepareOnServer() {
  session_->Usable(text_);
  generation_ = session_->generation();
  const std::string name = session_->NextStatementName();
  const std::string numbered = NumberedMarks(text_);
  session_->Check(PgResult(PQprepare(session_->handle(), name.c_str(), numbered.c_str(), 0, nullptr), PQclear),
                  text_);
  // name_ is set only after the prepare is checked.
  name_ = name;
  description_ = session_->Check(PgResult(PQdescribePrepared(session_->handle(), name_.c_str()), PQclear), text_);
  // Each parameter slot starts unbound, and an unbound slot is sent as SQL NULL.
  values_.assign(static_cast<std::size_t>(PQnparams(description_.get())), std::nullopt);
}

// Prepares the statement anew, its bound values kept.
void PostgresStatement::PrepareAgain() {
  // PrepareOnServer resets values_ to nulls, so the values are moved out first and then put back.
  auto values = std::move(values_);
  PrepareOnServer();
  values_ = std::move(values);
}

void PostgresStatement::Bind(int index, const Variant& value, bool asDate) {
  if (index < 1 || static_cast<std::size_t>(index) > values_.size()) {
    session_->Fail(DatabaseError::Kind::kOther,
                   "no parameter " + std::to_string(index) + " (the statement has " +
                       std::to_string(values_.size()) + ")",
                   text_);
  }
  using T = Variant::Type;
  auto& slot = values_[static_cast<std::size_t>(index - 1)];
  // Empty, Null, or a blank value bound as a date all become SQL NULL.
  if (value.type() == T::Empty || value.type() == T::Null || (asDate && value.isBlank())) {
    slot.reset();
  } else if (asDate || value.type() == T::Date) {
    slot = FormatDateIso(value.toDate());
  } else if (value.type() == T::Boolean || value.type() == T::Integer) {
    slot = std::to_string(value.toInteger());
  } else if (value.type() == T::Double) {
    slot = DoubleText(value.toDouble());
  } else {
    slot = value.toText();
  }
}

PgResult PostgresStatement::Run() {
  std::vector<const char*> values;
  values.reserve(values_.size());
  // A null pointer is libpq's NULL parameter. The pointers point into values_ and stay valid for
  // the call.
  for (const auto& value : values_) values.push_back(value ? value->c_str() : nullptr);
  // Null lengths and formats with result format 0 mean text in both directions.
  return PgResult(PQexecPrepared(session_->handle(), name_.c_str(), static_cast<int>(values.size()), values.data(),
                                 nullptr, nullptr, 0),
                  PQclear);
}

bool PostgresStatement::Step() {
  // Only the first Step after construction or Reset executes the statement.
  if (!rows_) {
    session_->Usable(text_);
    if (generation_ != session_->generation()) PrepareAgain();
    PgResult result = Run();
    // Inside a transaction the failed statement has already aborted the transaction, so a retry
    // could not succeed there.
    if (result && IsStalePlan(result.get()) && !session_->inTransaction()) {
      Deallocate();
      PrepareAgain();
      result = Run();
    }
    rows_ = session_->Check(std::move(result), text_);
    session_->Completed(rows_.get());
    // -1 makes the next check advance to row 0.
    row_ = -1;
  }
  // For a result of 2 rows, Steps give rows 0 and 1. Then row_ becomes 2, and this Step and every
  // later one return false.
  if (row_ + 1 >= PQntuples(rows_.get())) {
    row_ = PQntuples(rows_.get());
    return false;
  }
  ++row_;
  return true;
}

void PostgresStatement::Reset() noexcept {
  rows_.reset();
  row_ = -1;
  // Reset also drops the bound values, so every parameter is NULL until bound again.
  for (auto& value : values_) value.reset();
}

// Before any run, the column shape comes from the description of the prepared statement.
int PostgresStatement::ColumnCount() const { return PQnfields(Shape()); }

std::shared_ptr<const std::vector<ColumnInfo>> PostgresStatement::Columns() const {
  const PGresult* shape = Shape();
  auto columns = std::make_shared<std::vector<ColumnInfo>>();
  for (int index = 0; index < PQnfields(shape); ++index) {
    ColumnInfo& info = columns->emplace_back();
    info.name = PQfname(shape, index);
    info.isDate = IsDateType(PQftype(shape, index));
    const Oid table = PQftable(shape, index);
    const int column = PQftablecol(shape, index);
    // Computed columns have no source table (InvalidOid) and no column number.
    if (table != InvalidOid && column > 0) {
      info.table = session_->TableName(table);
      info.origin = session_->ColumnName(table, column);
      // A column read under its own name is named as the engine spells it.
      if (info.name == ToLowerAscii(info.origin)) info.name = info.origin;
    }
  }
  return columns;
}

Variant PostgresStatement::Value(int index) const {
  // row_ must be a row that Step returned true for.
  if (PQgetisnull(rows_.get(), row_, index)) return Variant::Null();
  const std::string_view text(PQgetvalue(rows_.get(), row_, index),
                              static_cast<std::size_t>(PQgetlength(rows_.get(), row_, index)));
  switch (PQftype(rows_.get(), index)) {
    case kInt2:
    case kInt4:
    case kInt8: {
      long long number = 0;
      std::from_chars(text.data(), text.data() + text.size(), number);
      return Variant(number);
    }
    case kNumeric:
      // A numeric with no point or exponent and fewer than 19 characters always fits in a long
      // long. "12345" becomes an integer, while "12.50" falls through to a double.
      if (text.find_first_of(".eE") == std::string_view::npos && text.size() < 19) {
        long long number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        return Variant(number);
      }
      [[fallthrough]];
    case kFloat4:
    case kFloat8: {
      double number = 0;
      std::from_chars(text.data(), text.data() + text.size(), number);
      return Variant(number);
    }
    // PostgreSQL's text form of a bool is "t" or "f".
    case kBool: return Variant(text == "t");
    case kDate:
    case kTimestamp:
    case kTimestampZone:
      // Only the first 19 characters, the date and time of day, are parsed, so fractional seconds
      // and any zone offset are dropped. Text that does not parse is returned as text.
      if (auto date = ParseDate(text.substr(0, 19))) return Variant(*date);
      return Variant(text);
    default: return Variant(text);
  }
}

}  // namespace zefra::host
