/*
 * Keeps column descriptions in a side table of the connection's database. A read looks up one row
 * by table and column name and gives empty text when the table or the row is absent. A write
 * creates the table where it is missing, then inserts the row or overwrites its description.
 */
#include "host/data/catalog.h"

namespace zefra::host {

const TableSpec& Catalog::DescriptionTable() {
  // Built once on first use; the final list names table_name and column_name, the pair the ON
  // CONFLICT clause below needs unique.
  static const TableSpec table{"zefra_column_description",
                               {{"table_name", ColumnKind::kText, {}},
                                {"column_name", ColumnKind::kText, {}},
                                {"description", ColumnKind::kText, {}}},
                               {},
                               {"table_name", "column_name"}};
  return table;
}

void Catalog::CreateDescriptionTable(Connection& connection) { connection.CreateTable(DescriptionTable()); }

Connection& Catalog::connection() const {
  if (!connection_) throw Error("the catalog has no connection");
  return *connection_;
}

std::string Catalog::ColumnDescription(std::string_view table, std::string_view column) const {
  Connection& db = connection();
  // A database that never got a description answers empty here instead of failing on a missing
  // table.
  if (!db.HasTable(DescriptionTable().name)) return {};
  const auto description = db.QueryValue(
      "SELECT description FROM zefra_column_description WHERE table_name = ? AND column_name = ?", {table, column});
  return description ? description->toText() : std::string();
}

void Catalog::SetColumnDescription(std::string_view table, std::string_view column, std::string_view description) {
  Connection& db = connection();
  CreateDescriptionTable(db);
  db.Run(
      "INSERT INTO zefra_column_description(table_name, column_name, description) VALUES (?, ?, ?) "
      "ON CONFLICT(table_name, column_name) DO UPDATE SET description = excluded.description",
      {table, column, description});
}

}  // namespace zefra::host
