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

// Makes a demo site (`zefra init DIR --demo`) at `root`.
void MakeDemoSite(const std::filesystem::path& root);

}  // namespace zefra::testing
