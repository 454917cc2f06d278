#include "host/data/catalog.h"

#include <sqlite3.h>

namespace zefra::host {
namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS zefra_column_description("
    "table_name TEXT COLLATE NOCASE, column_name TEXT COLLATE NOCASE, description TEXT, "
    "PRIMARY KEY(table_name, column_name))";

void BindTexts(const Connection& connection, sqlite3_stmt* stmt, std::string_view sql,
               std::initializer_list<std::string_view> values) {
  int i = 0;
  for (auto value : values) {
    if (sqlite3_bind_text(stmt, ++i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      connection.Fail(sql);
    }
  }
}

Connection& Require(const ConnectionPtr& connection) {
  if (!connection) throw Error("the catalog has no connection");
  return *connection;
}

}  // namespace

std::string Catalog::ColumnDescription(std::string_view table, std::string_view column) const {
  constexpr std::string_view kExists =
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'zefra_column_description'";
  Connection& connection = Require(connection_);
  auto exists = connection.Prepare(kExists);
  if (!connection.Step(exists.get(), kExists)) return {};
  constexpr std::string_view kSelect =
      "SELECT description FROM zefra_column_description WHERE table_name = ? AND column_name = ?";
  auto stmt = connection.Prepare(kSelect);
  BindTexts(connection, stmt.get(), kSelect, {table, column});
  if (!connection.Step(stmt.get(), kSelect)) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0))) : std::string();
}

void Catalog::SetColumnDescription(std::string_view table, std::string_view column, std::string_view description) {
  Connection& connection = Require(connection_);
  connection.ExecuteScript(kCreateTable);
  constexpr std::string_view kUpsert =
      "INSERT INTO zefra_column_description(table_name, column_name, description) VALUES (?, ?, ?) "
      "ON CONFLICT(table_name, column_name) DO UPDATE SET description = excluded.description";
  auto stmt = connection.Prepare(kUpsert);
  BindTexts(connection, stmt.get(), kUpsert, {table, column, description});
  connection.Step(stmt.get(), kUpsert);
}

}  // namespace zefra::host
