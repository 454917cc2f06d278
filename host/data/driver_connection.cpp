/*
 * Chooses the driver from the connection string: a PostgreSQL URI opens a PostgresConnection with
 * the trimmed string, and anything else opens an SQLite file whose path DatabasePath extracts.
 * Open and OpenToWatch differ only in the flags they pass.
 */
#include "host/data/driver_connection.h"

#include "host/data/postgresql/postgres_connection.h"
#include "host/data/sqlite/sqlite_connection.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// The database file a connection string names.
std::string DatabasePath(std::string_view connectionString) {
  std::string s = Trim(connectionString);
  if (StartsWithNoCase(s, "sqlite:")) return Trim(std::string_view(s).substr(7));
  constexpr std::string_view kKey = "data source=";
  // The lower-cased copy keeps the offsets of `s`, so `key` indexes the original spelling.
  const auto key = ToLowerAscii(s).find(kKey);
  if (key == std::string::npos) return s;
  std::string_view value = std::string_view(s).substr(key + kKey.size());
  // Example: "Data Source='a.db';Mode=rw" gives "'a.db'" here, and "a.db" once the quotes are
  // stripped.
  value = value.substr(0, value.find(';'));
  std::string path = Trim(value);
  // A quote is stripped only when both ends carry the same mark.
  if (path.size() >= 2 && (path.front() == '"' || path.front() == '\'') && path.back() == path.front()) {
    path = path.substr(1, path.size() - 2);
  }
  return path;
}

std::unique_ptr<DriverConnection> OpenDriver(std::string_view connectionString, bool create, bool toWatch) {
  const std::string trimmed = Trim(connectionString);
  if (StartsWithNoCase(trimmed, "postgresql://") || StartsWithNoCase(trimmed, "postgres://")) {
    return std::make_unique<PostgresConnection>(trimmed);
  }
  return std::make_unique<SqliteConnection>(DatabasePath(connectionString), create, toWatch);
}

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Open(std::string_view connectionString, bool create) {
  return OpenDriver(connectionString, create, false);
}

std::unique_ptr<DriverConnection> DriverConnection::OpenToWatch(std::string_view connectionString) {
  return OpenDriver(connectionString, false, true);
}

}  // namespace zefra::host
