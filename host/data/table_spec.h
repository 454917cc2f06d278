#pragma once
#include <string>
#include <vector>

namespace zefra::host {

// A table as the engine describes it; each driver declares it in its own
// dialect (Connection::CreateTable, Connection::AddColumn). Plain values:
// copy and share them freely.

enum class ColumnKind {
  kRowId,    // the growing numeric row id, the table's primary key
  kText,     // text compared without regard to letter case; `fallback` is the default text
  kInteger,  // counters and flags; `fallback` is the default number ("0" when empty)
  kNumber,   // prices and amounts, whole or fractional; default 0
  kDate,     // a date and time, null until set
  kStamp,    // a date and time that defaults to the local time of the insert
};

struct ColumnSpec {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
  std::string fallback;
};

struct TableSpec {
  TableSpec(std::string name, std::vector<ColumnSpec> columns, std::vector<std::string> indexed = {},
            std::vector<std::string> primaryKey = {})
      : name(std::move(name)),
        columns(std::move(columns)),
        indexed(std::move(indexed)),
        primaryKey(std::move(primaryKey)) {}

  std::string name;
  std::vector<ColumnSpec> columns;
  // One index per entry: a column, or columns separated by commas, each with an
  // optional DESC (an index that serves a list's order: "IsDisplay, paixu, Id DESC").
  std::vector<std::string> indexed;
  std::vector<std::string> primaryKey;  // a key over these columns (a table without a kRowId column)
};

}  // namespace zefra::host
