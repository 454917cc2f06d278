#pragma once
#include <string>
#include <vector>

#include "host/data/connection.h"

namespace zefra::cli {

// One thing wrong with a site folder and how to mend it.
struct SiteProblem {
  std::string what;
  std::string mend;
};

// Checks a site folder as `zefra check` does: site.toml parses and holds the
// cookie secret and the administrator's password hash; the site database
// (and the central one, when it is an SQLite file) opens and passes its
// integrity check, or, on a PostgreSQL server, the server answers, the
// citext extension is there, every table and column the engine needs is
// there with its spelling kept as the column's comment, and the role may
// write; the template in use is under main/; every board that has
// pages has its two folders; the running user may write the site folder, the
// database folder and files, and site.toml is not readable by every user.
// Run as root, the write checks are made for the owner of the site folder,
// the account the service is meant to run as (root itself may write anything).
// Permissions are read from the mode bits (access lists are not read).
class SiteCheck {
 public:
  explicit SiteCheck(std::string siteRoot);
  // Every problem found, in the order above; empty for a sound site.
  std::vector<SiteProblem> Run();

 private:
  void Add(std::string what, std::string mend);
  bool CheckSettings();
  void CheckDatabase(const std::string& file, const std::string& shownName, bool siteDatabase);
  void CheckDatabaseServer();
  void CheckTables(host::Connection& connection);
  void CheckWrites(host::Connection& connection);
  void CheckTemplateAndBoards(const std::string& database, const std::string& shownName);
  void CheckPermissions();

  std::string root_;
  std::vector<SiteProblem> problems_;
  bool centralIsFile_ = true;
  std::string centralFile_;
  std::string databaseServer_;  // the site database's address when a server holds it
};

}  // namespace zefra::cli
