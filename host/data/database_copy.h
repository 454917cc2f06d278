#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/driver_connection.h"

namespace zefra::host {

// Copies every table of one database into another, of the same or another
// driver (a site's SQLite file to PostgreSQL and back): the tables as
// CreateTable declares them (columns, keys, indexes), every row with its row
// id, and new row ids continuing past the highest copied one. Then reads both
// sides back and compares them row by row, value by value.
//
// All of it runs in one write transaction of the target, committed only once
// the comparison passed: a failure anywhere leaves the target as it was.
// The source should not be written meanwhile; a row changed during the copy
// shows as a difference and nothing is kept.
class DatabaseCopy {
 public:
  // After each table: the step ("copying", "checking"), tables done of all, the table and its rows.
  using Progress = std::function<void(std::string_view step, std::size_t done, std::size_t total,
                                      std::string_view table, std::int64_t rows)>;
  struct Totals {
    std::size_t tables = 0;
    std::int64_t rows = 0;
  };

  // Reads the source's tables; throws zefra::Error when one has a column of a
  // type the engine never declares.
  DatabaseCopy(DriverConnection& source, DriverConnection& target);

  // The source's tables that the target holds already (names as the source spells them).
  std::vector<std::string> TablesInTarget();
  // Copies and checks; tables the target holds already are dropped and made
  // anew. Throws zefra::Error naming the first difference found.
  Totals Run(const Progress& progress);

 private:
  std::int64_t CopyTable(const TableSpec& table);
  void ContinueRowIds(const TableSpec& table);
  void CheckTable(const TableSpec& table);

  DriverConnection& source_;
  DriverConnection& target_;
  std::vector<TableSpec> tables_;
};

}  // namespace zefra::host
