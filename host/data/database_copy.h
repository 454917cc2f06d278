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
// The source is read in one snapshot, from the constructor to the destructor,
// so that what others write meanwhile is neither copied nor a difference.
class DatabaseCopy {
 public:
  // After each table: the step ("copying", "checking"), tables done of all, the table and its rows.
  using Progress = std::function<void(std::string_view step, std::size_t done, std::size_t total,
                                      std::string_view table, std::int64_t rows)>;
  struct Totals {
    std::size_t tables = 0;
    std::int64_t rows = 0;
  };
  // What becomes of the target's tables that the source lacks.
  enum class Others { kKeep, kDrop };

  // Takes the source's snapshot and reads its tables; throws zefra::Error when
  // one has a column of a type the engine never declares.
  DatabaseCopy(DriverConnection& source, DriverConnection& target);
  // Ends the source's snapshot.
  ~DatabaseCopy();
  DatabaseCopy(const DatabaseCopy&) = delete;
  DatabaseCopy& operator=(const DatabaseCopy&) = delete;

  // A value as both drivers give it back alike, for comparing rows: a whole
  // number the same whether stored as an integer or as a number with a fraction.
  static std::string Comparable(const Variant& value);

  // The source's tables that the target holds already (names as the source spells them).
  std::vector<std::string> TablesInTarget();
  // Copies and checks; tables the target holds already are dropped and made
  // anew, and with kDrop those the source lacks are dropped (the target then
  // holds what the source holds, as a restore wants). `progress` may be empty.
  // Throws zefra::Error naming the first difference found.
  Totals Run(const Progress& progress, Others others = Others::kKeep);

 private:
  void DropOthers();
  std::int64_t CopyTable(const TableSpec& table);
  void ContinueRowIds(const TableSpec& table);
  void CheckTable(const TableSpec& table);

  DriverConnection& source_;
  DriverConnection& target_;
  std::vector<TableSpec> tables_;
};

}  // namespace zefra::host
