/*
 * Copies Jet tables into the site connection. ImportAll opens one transaction and hands each of
 * the reader's tables to ImportTable. ImportTable first makes the target table fit through
 * PrepareTable, then stores the non-empty column descriptions, then inserts every row through one
 * prepared statement. Progress is reported every kRowsPerProgress rows and once more when a table
 * ends. The totals tables_ and rows_ grow only after a table finishes without error.
 */
#include "import/jet_importer.h"

#include "host/core/error.h"
#include "host/data/catalog.h"
#include "host/data/sql_dialect.h"

namespace zefra::import {
namespace {

constexpr std::int64_t kRowsPerProgress = 5000;

// Only the first autonumber long seen through rowIdTaken becomes the row id, so a second
// autonumber column stays a plain integer. Binary, OLE, memo, text and GUID columns fall to text.
host::ColumnKind KindOf(const JetColumn& column, bool& rowIdTaken) {
  using host::ColumnKind;
  switch (column.type) {
    case JetType::kLong:
      if (column.autoNumber && !rowIdTaken) {
        rowIdTaken = true;
        return ColumnKind::kRowId;
      }
      return ColumnKind::kInteger;
    case JetType::kBoolean:
    case JetType::kByte:
    case JetType::kInteger: return ColumnKind::kInteger;
    case JetType::kCurrency:
    case JetType::kSingle:
    case JetType::kDouble:
    case JetType::kNumeric: return ColumnKind::kNumber;
    case JetType::kDate: return ColumnKind::kDate;
    default: return ColumnKind::kText;
  }
}

}  // namespace

JetImporter::JetImporter(host::ConnectionPtr site, Progress progress)
    : site_(std::move(site)), progress_(std::move(progress)) {}

void JetImporter::ImportAll(const JetReader& reader) {
  site_->RunInTransaction([&] {
    for (const auto& table : reader.tables()) {
      ImportTable(table, [&](const auto& onRow) { reader.ReadRows(table, onRow); });
    }
  });
}

void JetImporter::PrepareTable(const JetTable& table) {
  // Jet names may hold spaces, dashes and any letter: every name goes quoted.
  if (!site_->HasTable(table.name)) {
    bool rowIdTaken = false;
    std::vector<host::ColumnSpec> columns;
    for (const auto& column : table.columns) {
      columns.push_back({host::QuoteIdentifier(column.name), KindOf(column, rowIdTaken), {}});
    }
    // Lookups take the bare Jet names, while the statements that create tables and columns take
    // them quoted.
    site_->CreateTable(host::TableSpec(host::QuoteIdentifier(table.name), std::move(columns)));
    return;
  }
  bool rowIdTaken = true;  // a known table has its own key
  for (const auto& column : table.columns) {
    if (!site_->HasColumn(table.name, column.name)) {
      site_->AddColumn(host::QuoteIdentifier(table.name),
                       {host::QuoteIdentifier(column.name), KindOf(column, rowIdTaken), {}});
    }
  }
}

void JetImporter::ImportTable(const JetTable& table, const RowSource& rows) {
  PrepareTable(table);
  host::Catalog catalog(site_);
  for (const auto& column : table.columns) {
    if (!column.description.empty()) catalog.SetColumnDescription(table.name, column.name, column.description);
  }
  std::string names;
  std::string marks;
  for (const auto& column : table.columns) {
    names += (names.empty() ? "" : ", ") + host::QuoteIdentifier(column.name);
    marks += marks.empty() ? "?" : ", ?";
  }
  // For columns A and B of table T this gives INSERT INTO T (A, B) VALUES (?, ?), with each name
  // quoted. Values bind by position, so each row's values must follow the order of table.columns.
  const std::string sql = "INSERT INTO " + host::QuoteIdentifier(table.name) + " (" + names + ") VALUES (" + marks + ")";
  auto insert = site_->Acquire(sql);
  std::int64_t done = 0;
  rows([&](std::int64_t row, const std::vector<JetValue>& values) {
    try {
      // Statement parameters count from 1.
      for (std::size_t c = 0; c < values.size(); ++c) insert->Bind(static_cast<int>(c) + 1, values[c].value);
      insert->Step();
      insert->Reset();
    } catch (const Error& e) {
      // The statement is reset on failure as on success. The error is rethrown naming the table
      // and the row, counted from 1.
      insert->Reset();
      throw Error("table \"" + table.name + "\" row " + std::to_string(row + 1) + ": " + e.what());
    }
    // For 12000 rows, progress fires at 5000 and 10000, and the last call reports 12000. A table
    // of exactly 5000 rows reports 5000 twice.
    if (++done % kRowsPerProgress == 0) progress_(table.name, done);
  });
  ++tables_;
  rows_ += done;
  progress_(table.name, done);
}

}  // namespace zefra::import
