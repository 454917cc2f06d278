#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zefra::testing {

// What a site holds, to compare a site before and after: every file by its
// path under the site root with its bytes (the backups folder and the
// databases' own files left out), and every row of every table of the site
// database, as text, in row order.
struct SiteSnapshot {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> tables;

  static SiteSnapshot Take(const std::filesystem::path& root);
  bool operator==(const SiteSnapshot&) const = default;
};

// Every row of every table of the database that `connectionString` names
// (an SQLite file or a "postgresql://" address), by lower-case table name,
// each row its values as DatabaseCopy compares them, in row-id order (sorted
// where a table has no row id). The caches' change stamps are left out.
using TableRows = std::map<std::string, std::vector<std::string>>;
TableRows ReadTableRows(const std::string& connectionString);

// Makes a demo site (`zefra init DIR --demo`) at `root`.
void MakeDemoSite(const std::filesystem::path& root);

}  // namespace zefra::testing
