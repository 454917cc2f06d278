/*
 * Captures a site's content for before-and-after comparison, and reads any database's rows in a
 * comparable text form. Take walks the site folder for file bytes, skipping the top-level bak
 * folder and the database files, then lists the tables of database/site.db and records each row as
 * its values joined by a separator. ReadTableRows does the same through a driver connection,
 * ordering by the row-id column or sorting when there is none. Both leave out the change-stamps
 * table; MakeDemoSite runs `zefra init DIR --demo` and throws with its error output on failure.
 */
#include "tests/support/site_snapshot.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/data/connection.h"
#include "host/data/database_copy.h"
#include "host/data/driver_connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "tests/support/run_command.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsDatabaseFile(const fs::path& relative) {
  // Only files under a top-level database folder whose name contains ".db" anywhere count, so
  // site.db and site.db-wal are both left out while a .db file elsewhere is kept.
  return relative.begin()->string() == "database" && relative.filename().string().find(".db") != std::string::npos;
}

}  // namespace

SiteSnapshot SiteSnapshot::Take(const fs::path& root) {
  SiteSnapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(root);
    // Only the top-level bak matches; disable_recursion_pending keeps the iterator out of it,
    // while a folder such as main/bak is still walked.
    if (relative == "bak") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && !IsDatabaseFile(relative)) snapshot.files[relative.string()] = Bytes(it->path());
  }
  auto db = std::make_shared<host::Connection>();
  db->Open((root / "database" / "site.db").string());
  host::Recordset names;
  names.Open("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", db, host::adOpenForwardOnly,
             host::adLockReadOnly);
  for (; !names.EOF_(); names.MoveNext()) {
    const std::string table = names.Field(0).toText();
    // The caches' record of which tables changed, not the site's content.
    if (table == host::kChangeStampsTable) continue;
    auto& rows = snapshot.tables[table];
    host::Recordset rs;
    rs.Open("SELECT * FROM \"" + table + "\" ORDER BY rowid", db, host::adOpenForwardOnly, host::adLockReadOnly);
    for (; !rs.EOF_(); rs.MoveNext()) {
      std::string row;
      // Each value is followed by the unit separator \x1f, so the values ("a","bc") and ("ab","c")
      // give different rows.
      for (int i = 0; i < rs.FieldCount(); ++i) row += rs.Field(i).toText() + "\x1f";
      rows.push_back(row);
    }
  }
  return snapshot;
}

TableRows ReadTableRows(const std::string& connectionString) {
  TableRows found;
  auto db = host::DriverConnection::Open(connectionString, false);
  for (const auto& table : db->Tables()) {
    if (EqualsNoCase(table.name, host::kChangeStampsTable)) continue;
    std::string columns, rowId;
    for (const auto& column : table.columns) {
      columns += (columns.empty() ? "" : ", ") + db->QuoteName(column.name);
      if (column.kind == host::ColumnKind::kRowId) rowId = column.name;
    }
    auto select = db->Prepare("SELECT " + columns + " FROM " + db->QuoteName(table.name) +
                              (rowId.empty() ? "" : " ORDER BY " + db->QuoteName(rowId)));
    auto& rows = found[ToLowerAscii(table.name)];
    while (select->Step()) {
      std::string row;
      for (int i = 0; i < static_cast<int>(table.columns.size()); ++i) {
        row += host::DatabaseCopy::Comparable(select->Value(i)) + "\x1f";
      }
      rows.push_back(std::move(row));
    }
    // A table without a row id has no defined select order, so sorting its rows makes the
    // comparison independent of it.
    if (rowId.empty()) std::sort(rows.begin(), rows.end());
  }
  return found;
}

void MakeDemoSite(const fs::path& root) {
  const auto made = RunCommand({ZefraProgram(), "init", root.string(), "--demo"});
  if (made.exitCode != 0) throw std::runtime_error("zefra init --demo failed: " + made.err);
}

}  // namespace zefra::testing
