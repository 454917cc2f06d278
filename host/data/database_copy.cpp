/*
 * Copies every table of a source database into a target, possibly of another engine, and proves
 * the copy. The constructor opens a snapshot read of the source and vets each name that will be
 * spliced into statements. Run then works inside one target transaction: it drops and recreates
 * each table, copies its rows and continues row ids where needed. It then compares every table row
 * by row through RowReader, which reduces values to text with Comparable. Any failure rolls the
 * target back, and the destructor ends the source snapshot.
 */
#include "host/data/database_copy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// Longest part of a value shown in a mismatch message; a longer value is cut and marked with dots.
constexpr std::size_t kShownBytes = 60;

// Names are spliced into the target's statements (SQLite declares them
// unquoted): only the names the engine makes pass, whatever the source holds.
void RequirePlainName(std::string_view name, std::string_view what) {
  // Letters, digits and underscore only, at least one of them: "Orders_2" passes, while "a b" and
  // "" throw.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) throw Error(std::string(what) + " not copied, its name is not one the engine makes: " + std::string(name));
}

void RequirePlainIndex(const std::string& table, std::string_view columns) {
  // An index entry is a comma list of column names, so commas and spaces pass as well; an empty
  // entry passes.
  const bool plain = std::all_of(columns.begin(), columns.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ',' ||
           c == ' ';
  });
  if (!plain) throw Error("index of " + table + " not copied, it is not one the engine makes: " + std::string(columns));
}

// The first row-id column's name, or empty when there is none; callers read empty as "no natural
// order".
std::string RowIdName(const TableSpec& table) {
  for (const auto& column : table.columns) {
    if (column.kind == ColumnKind::kRowId) return column.name;
  }
  return {};
}

std::string ColumnList(const DriverConnection& db, const TableSpec& table) {
  std::string list;
  for (const auto& column : table.columns) list += (list.empty() ? "" : ", ") + db.QuoteName(column.name);
  return list;
}

// Every row of the table, in row-id order where there is one.
std::string SelectAll(const DriverConnection& db, const TableSpec& table) {
  std::string sql = "SELECT " + ColumnList(db, table) + " FROM " + db.QuoteName(table.name);
  // Tables without a row id come unordered; RowReader sorts those itself.
  if (const std::string rowId = RowIdName(table); !rowId.empty()) sql += " ORDER BY " + db.QuoteName(rowId);
  return sql;
}

std::string Shown(const std::string& value) {
  // A 100-byte value shows as its first 60 bytes followed by "...".
  return value.size() > kShownBytes ? value.substr(0, kShownBytes) + "..." : value;
}

using Row = std::vector<std::string>;

// Nothing was written in it: a failure to end it loses nothing, and the server
// ends it with the connection.
void EndSnapshot(DriverConnection& source) noexcept {
  try {
    if (source.InTransaction()) source.Rollback();
  } catch (const std::exception& e) {
    Log(LogLevel::kWarning, std::string("ending the copy's read of the source failed: ") + e.what());
  }
}

// The rows of one side of the comparison: stepped one by one where a row id
// orders them; otherwise all read and sorted, as the two engines may order
// equal keys differently.
class RowReader {
 public:
  RowReader(DriverConnection& db, const TableSpec& table)
      : statement_(db.Prepare(SelectAll(db, table))), columns_(static_cast<int>(table.columns.size())) {
    // With a row id the query already orders the rows, so they are stepped lazily; otherwise every
    // row is read here and the rows are sorted as text.
    if (!RowIdName(table).empty()) return;
    while (auto row = Step()) sorted_.push_back(std::move(*row));
    std::sort(sorted_.begin(), sorted_.end());
    fromSorted_ = true;
  }

  std::optional<Row> Next() {
    if (!fromSorted_) return Step();
    if (next_ == sorted_.size()) return std::nullopt;
    // Each sorted row is moved out and handed out once.
    return std::move(sorted_[next_++]);
  }

 private:
  std::optional<Row> Step() {
    if (!statement_->Step()) return std::nullopt;
    Row row;
    row.reserve(static_cast<std::size_t>(columns_));
    // Both sides reduce values to the same text form, so values from two engines compare as plain
    // strings.
    for (int i = 0; i < columns_; ++i) row.push_back(DatabaseCopy::Comparable(statement_->Value(i)));
    return row;
  }

  std::unique_ptr<DriverStatement> statement_;
  int columns_;
  bool fromSorted_ = false;
  std::vector<Row> sorted_;
  std::size_t next_ = 0;
};

}  // namespace

DatabaseCopy::DatabaseCopy(DriverConnection& source, DriverConnection& target) : source_(source), target_(target) {
  // The snapshot holds one state of the source for the copy's whole life, so CheckTable compares
  // against exactly what CopyTable read.
  source_.BeginSnapshot();
  try {
    tables_ = source_.Tables();
    for (const auto& table : tables_) {
      RequirePlainName(table.name, "table");
      for (const auto& column : table.columns) RequirePlainName(column.name, "column of " + table.name);
      for (const auto& columns : table.indexed) RequirePlainIndex(table.name, columns);
      for (const auto& column : table.primaryKey) RequirePlainName(column, "key of " + table.name);
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so the snapshot is ended here.
    EndSnapshot(source_);
    throw;
  }
}

DatabaseCopy::~DatabaseCopy() { EndSnapshot(source_); }

std::string DatabaseCopy::Comparable(const Variant& value) {
  using T = Variant::Type;
  switch (value.type()) {
    case T::Empty:
    // Empty and null share one form, so an engine that turns one into the other still matches.
    case T::Null: return "null";
    case T::Boolean:
    // Booleans and integers share the integer text that toInteger gives them.
    case T::Integer: return std::to_string(value.toInteger());
    case T::Double: {
      const double number = value.toDouble();
      // A whole double below 9e15 prints as an integer, so 3.0 matches an integer 3; the bound
      // keeps it where a double holds every integer exactly and the cast cannot overflow.
      if (std::trunc(number) == number && std::fabs(number) < 9e15) {
        return std::to_string(static_cast<std::int64_t>(number));
      }
      char text[32];
      // Seventeen significant digits tell any two different doubles apart: 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", number);
      return text;
    }
    case T::Date: return "date " + FormatDateIso(value.toDate());
    // Text and every remaining type are quoted, so the text "5" never equals the number 5.
    default: return "'" + value.toText() + "'";
  }
}

std::vector<std::string> DatabaseCopy::TablesInTarget() {
  std::vector<std::string> found;
  for (const auto& table : tables_) {
    if (target_.HasTable(table.name)) found.push_back(table.name);
  }
  return found;
}

DatabaseCopy::Totals DatabaseCopy::Run(const Progress& progress, Others others) {
  Totals totals;
  const auto report = [&progress](std::string_view step, std::size_t done, std::size_t total,
                                  std::string_view table, std::int64_t rows) {
    if (progress) progress(step, done, total, table, rows);
  };
  // One transaction around drop, create, copy and check: if any step or check fails, everything
  // done to the target here is rolled back.
  target_.Begin();
  try {
    if (others == Others::kDrop) DropOthers();
    for (const auto& table : tables_) {
      // An existing table is replaced rather than merged into, so the target ends with the
      // source's rows alone.
      if (target_.HasTable(table.name)) target_.ExecuteScript("DROP TABLE " + target_.QuoteName(table.name));
      target_.CreateTable(table);
      const std::int64_t rows = CopyTable(table);
      ContinueRowIds(table);
      totals.rows += rows;
      ++totals.tables;
      // Reports tables done so far, e.g. ("copying", 3, 10, name, rows) after the third of ten
      // tables.
      report("copying", totals.tables, tables_.size(), table.name, rows);
    }
    std::size_t checked = 0;
    for (const auto& table : tables_) {
      CheckTable(table);
      // A row count of -1 marks a checking step, which counts no rows.
      report("checking", ++checked, tables_.size(), table.name, -1);
    }
    target_.Commit();
  } catch (...) {
    try {
      if (target_.InTransaction()) target_.Rollback();
    } catch (const std::exception& e) {
      // The copy's own error is the one to report; the server drops the transaction with the connection.
      Log(LogLevel::kWarning, std::string("rolling back the copy failed: ") + e.what());
    }
    throw;
  }
  return totals;
}

void DatabaseCopy::DropOthers() {
  for (const auto& table : target_.Tables()) {
    // Names match without regard to case, so a target "orders" counts as the source's "Orders" and
    // is left for Run to replace.
    const bool copied = std::any_of(tables_.begin(), tables_.end(),
                                    [&](const TableSpec& kept) { return EqualsNoCase(kept.name, table.name); });
    if (!copied) {
      // Vetted before the drop, as the name is spliced into the statement.
      RequirePlainName(table.name, "table");
      target_.ExecuteScript("DROP TABLE " + target_.QuoteName(table.name));
    }
  }
}

std::int64_t DatabaseCopy::CopyTable(const TableSpec& table) {
  auto read = source_.Prepare(SelectAll(source_, table));
  std::string marks;
  // One mark per column: three columns give "?, ?, ?".
  for (std::size_t i = 0; i < table.columns.size(); ++i) marks += i ? ", ?" : "?";
  auto write = target_.Prepare("INSERT INTO " + target_.QuoteName(table.name) + " (" + ColumnList(target_, table) +
                               ") VALUES (" + marks + ")");
  std::int64_t rows = 0;
  while (read->Step()) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const ColumnKind kind = table.columns[i].kind;
      const int index = static_cast<int>(i);
      write->Bind(index + 1, read->Value(index), kind == ColumnKind::kDate || kind == ColumnKind::kStamp);
    }
    while (write->Step()) {
    }
    // Reset readies the one prepared insert for the next row.
    write->Reset();
    ++rows;
  }
  return rows;
}

// SQLite's AUTOINCREMENT counter follows the ids written; a PostgreSQL
// identity does not, and would hand out ids the copy holds already.
void DatabaseCopy::ContinueRowIds(const TableSpec& table) {
  const std::string rowId = RowIdName(table);
  if (rowId.empty() || target_.dialect() != SqlDialect::kPostgresql) return;
  // setval with false makes the next id exactly max + 1: ids 1 to 40 give 41 next, and an empty
  // table starts at 1.
  auto statement = target_.Prepare("SELECT setval(pg_get_serial_sequence(?, lower(?)), coalesce(max(" +
                                   target_.QuoteName(rowId) + "), 0) + 1, false) FROM " +
                                   target_.QuoteName(table.name));
  // pg_get_serial_sequence parses its first argument as an identifier, hence the quoted table
  // name, but takes the column name literally, hence lower() in the query.
  statement->Bind(1, Variant(target_.QuoteName(table.name)));
  statement->Bind(2, Variant(rowId));
  while (statement->Step()) {
  }
}

void DatabaseCopy::CheckTable(const TableSpec& table) {
  RowReader source(source_, table);
  RowReader copy(target_, table);
  const std::string rowId = RowIdName(table);
  std::size_t rowIdIndex = 0;
  while (rowIdIndex < table.columns.size() && table.columns[rowIdIndex].name != rowId) ++rowIdIndex;
  // Rows are paired in order; a whole copy has both sides run out together.
  for (std::int64_t position = 1;; ++position) {
    auto original = source.Next();
    auto copied = copy.Next();
    if (!original && !copied) return;
    const std::string where = "the copy differs from the source in table " + table.name + ", row " +
                              std::to_string(position);
    if (!original || !copied) {
      // A row on one side only: an extra source row is "missing from the copy", an extra target
      // row "not in the source".
      throw Error(where + ": " + (original ? "missing from the copy" : "not in the source"));
    }
    for (std::size_t i = 0; i < original->size(); ++i) {
      if ((*original)[i] == (*copied)[i]) continue;
      // With a row id the message also names the row by it, e.g. "row 7 (Id 12)".
      const std::string row = rowId.empty() ? where : where +  " (" + rowId + " " + (*original)[rowIdIndex] + ")";
      throw Error(row + ", column " + table.columns[i].name + ": " + Shown((*original)[i]) + " in the source, " +
                  Shown((*copied)[i]) + " in the copy");
    }
  }
}

}  // namespace zefra::host
