#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/data/connection.h"
#include "import/jet_reader.h"

namespace zefra::import {

// Copies the tables of a Jet database into a site database: a table the
// engine knows (names compared without regard to letter case) receives the
// rows in its own columns, with columns it lacks added; any other table is
// created as it stands. Ids of autonumber columns are kept, and column
// descriptions go to the column-description store.
class JetImporter {
 public:
  // Rows of one table: calls the row callback once per row, in order.
  using RowSource = std::function<void(const std::function<void(std::int64_t, const std::vector<JetValue>&)>&)>;
  // After each table, and every few thousand rows within one.
  using Progress = std::function<void(const std::string& table, std::int64_t rowsDone)>;

  JetImporter(host::ConnectionPtr site, Progress progress);

  // Every table of the reader, in one transaction: all of it or none.
  void ImportAll(const JetReader& reader);
  // One table; the caller holds the transaction.
  void ImportTable(const JetTable& table, const RowSource& rows);

  int tables() const { return tables_; }
  std::int64_t rows() const { return rows_; }

 private:
  void PrepareTable(const JetTable& table);

  host::ConnectionPtr site_;
  Progress progress_;
  int tables_ = 0;
  std::int64_t rows_ = 0;
};

}  // namespace zefra::import
