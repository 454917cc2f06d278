#include "cli/site_check.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/data/driver_connection.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/site_config.h"
#include "host/site_path.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

constexpr const char* kRestoreMend = "restore the site from a backup: zefra restore DIR ARCHIVE";
constexpr const char* kCopyMend =
    "restore the site from a backup (zefra restore DIR ARCHIVE), or copy an SQLite copy of its database "
    "anew: zefra db copy DIR --to postgresql://... --replace";
// Names listed in one problem before "...".
constexpr std::size_t kListed = 5;

// The account whose rights the write checks are made for, and its groups.
struct Account {
  uid_t uid = 0;
  std::string name;
  std::vector<gid_t> groups;
};

Account AccountFor(const std::string& root) {
  Account account;
  account.uid = geteuid();
  struct stat folder {};
  if (account.uid == 0 && ::stat(root.c_str(), &folder) == 0) account.uid = folder.st_uid;
  const passwd* entry = getpwuid(account.uid);
  account.name = entry ? entry->pw_name : "uid " + std::to_string(account.uid);
  if (account.uid == geteuid()) {
    account.groups.resize(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(account.groups.size()), account.groups.data());
    account.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    account.groups.push_back(getegid());
  } else if (entry) {
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(entry->pw_name, entry->pw_gid, account.groups.data(), &count) < 0) {
      account.groups.resize(static_cast<std::size_t>(count));
      getgrouplist(entry->pw_name, entry->pw_gid, account.groups.data(), &count);
    }
    account.groups.resize(static_cast<std::size_t>(count));
  }
  return account;
}

// By the mode bits that apply to the account: owner, else group, else others.
bool WritableBy(const struct stat& file, const Account& account) {
  if (file.st_uid == account.uid) return file.st_mode & S_IWUSR;
  if (std::find(account.groups.begin(), account.groups.end(), file.st_gid) != account.groups.end()) {
    return file.st_mode & S_IWGRP;
  }
  return file.st_mode & S_IWOTH;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kListed; ++i) list += (i ? ", " : "") + names[i];
  return list + (names.size() > kListed ? ", ... (" + std::to_string(names.size()) + " in all)" : "");
}

std::string Shown(const std::string& root, const std::string& file) {
  const fs::path relative = fs::path(file).lexically_relative(root);
  return relative.empty() || *relative.begin() == ".." ? file : relative.string();
}

}  // namespace

SiteCheck::SiteCheck(std::string siteRoot) : root_(std::move(siteRoot)) {}

std::vector<SiteProblem> SiteCheck::Run() {
  problems_.clear();
  const bool settingsRead = CheckSettings();
  const bool onServer = !databaseServer_.empty();
  const std::string siteDatabase = onServer ? databaseServer_ : (fs::path(root_) / "database" / "site.db").string();
  const std::size_t before = problems_.size();
  if (onServer) {
    CheckDatabaseServer();
  } else {
    CheckDatabase(siteDatabase, "database/site.db", true);
  }
  const bool siteDatabaseSound = problems_.size() == before;
  if (settingsRead && centralIsFile_) CheckDatabase(centralFile_, Shown(root_, centralFile_), false);
  if (siteDatabaseSound) CheckTemplateAndBoards(siteDatabase, onServer ? "the site database" : "database/site.db");
  CheckPermissions();
  return problems_;
}

void SiteCheck::Add(std::string what, std::string mend) { problems_.push_back({std::move(what), std::move(mend)}); }

bool SiteCheck::CheckSettings() {
  if (!fs::exists(fs::path(root_) / "site.toml")) {
    Add("site.toml is missing: the site has no cookie secret and no administrator password",
        "restore site.toml from a backup, or make a new site with `zefra init` and move database/ and main/ into it");
    return false;
  }
  host::SiteConfig config;
  try {
    config = host::SiteConfig::Load(root_);
  } catch (const Error& e) {
    Add(std::string("site.toml cannot be read: ") + e.what(),
        "correct site.toml at the line named (TOML syntax), or restore it from a backup");
    return false;
  }
  try {
    host::CookieSigner signer(config.cookieSecret);
  } catch (const Error&) {
    Add("security.cookie_secret in site.toml is missing or too short",
        "set it to 64 random hex digits, such as the output of `openssl rand -hex 32` "
        "(logins made before then end)");
  }
  if (config.adminPasswordHash.empty()) {
    Add("security.admin_password_hash in site.toml is missing: nobody can log in to the back office",
        "copy it from a backup of site.toml, or from the site.toml of a new site made with `zefra init` "
        "(whose password it prints)");
  }
  centralIsFile_ = EqualsNoCase(config.centralDatabaseDriver, "sqlite");
  databaseServer_ = config.siteDatabaseServer();
  centralFile_ = config.centralDatabaseFile();
  return true;
}

void SiteCheck::CheckDatabase(const std::string& file, const std::string& shownName, bool siteDatabase) {
  const std::string mend = siteDatabase ? std::string(kRestoreMend)
                                        : "restore " + shownName + " from a backup, or point central_database."
                                          "path in site.toml at the central database";
  if (!fs::is_regular_file(file)) {
    Add(shownName + " is missing", mend);
    return;
  }
  try {
    host::Connection connection;
    connection.Open(file);
    if (!connection.IntegrityOk()) Add(shownName + " fails its integrity check (PRAGMA integrity_check)", mend);
  } catch (const Error& e) {
    Add(shownName + " cannot be read: " + e.what(), mend);
  }
}

// Messages of the driver name the server with its password masked; site.toml's value is never shown.
void SiteCheck::CheckDatabaseServer() {
  auto connection = std::make_shared<host::Connection>();
  try {
    connection->Open(databaseServer_);
  } catch (const Error& e) {
    Add("the site database cannot be reached: " + std::string(e.what()),
        "start the PostgreSQL server, or correct database.url in site.toml "
        "(postgresql://user:password@host:port/name)");
    return;
  }
  try {
    if (!connection->QueryValue("SELECT 1 FROM pg_extension WHERE extname = 'citext'")) {
      Add("the citext extension is missing from " + connection->path() +
              ": text columns cannot compare without regard to letter case",
          "connected to that database as its owner or a superuser (psql): CREATE EXTENSION citext; "
          "(it ships with PostgreSQL)");
    }
    CheckTables(*connection);
    CheckWrites(*connection);
  } catch (const Error& e) {
    Add("the site database cannot be read: " + std::string(e.what()), kCopyMend);
  }
}

// By the engine's spelling: a column that lacks its comment reads back in
// lower case, and tag templates fill "{NewsTitle}" from field names.
void SiteCheck::CheckTables(host::Connection& connection) {
  std::map<std::string, host::TableSpec> present;
  for (auto& table : connection.driver().Tables()) present.emplace(ToLowerAscii(table.name), std::move(table));
  std::vector<std::string> missing, unspelled, comments;
  for (const auto& needed : SiteDatabaseTables(connection)) {
    const auto found = present.find(ToLowerAscii(needed.name));
    if (found == present.end()) {
      missing.push_back(needed.name);
      continue;
    }
    for (const auto& column : needed.columns) {
      const auto& columns = found->second.columns;
      const auto have = std::find_if(columns.begin(), columns.end(),
                                     [&](const host::ColumnSpec& c) { return EqualsNoCase(c.name, column.name); });
      if (have == columns.end()) {
        missing.push_back(needed.name + "." + column.name);
      } else if (have->name != column.name) {
        unspelled.push_back(needed.name + "." + column.name);
        const std::string table = host::QuoteIdentifier(ToLowerAscii(needed.name));
        comments.push_back("COMMENT ON COLUMN " + table + "." + host::QuoteIdentifier(ToLowerAscii(column.name)) +
                           " IS " + host::QuoteSqlText(column.name) + ";");
      }
    }
  }
  if (!missing.empty()) {
    Add("the site database lacks tables or columns the engine needs: " + Listed(missing), kCopyMend);
  }
  if (!unspelled.empty()) {
    std::string statements;
    for (std::size_t i = 0; i < comments.size() && i < kListed; ++i) statements += (i ? " " : "") + comments[i];
    Add("columns of the site database lack their spelling as a comment, so pages would name them in lower case: " +
            Listed(unspelled),
        "run for each: " + statements + (comments.size() > kListed ? " ..." : "") + ", or " + kCopyMend);
  }
}

void SiteCheck::CheckWrites(host::Connection& connection) {
  if (connection.QueryValue("SELECT 1 WHERE pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on'")) {
    Add("the site database's server takes no writes (a standby, or read-only sessions)",
        "point database.url at the primary, or name every server in it with target_session_attrs=read-write");
    return;
  }
  std::vector<std::string> refused;
  // Several privileges named at once would ask whether any one is held.
  const auto rows = connection.driver().Prepare(
      "SELECT c.relname FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
      "AND c.relkind IN ('r', 'p') AND NOT (has_table_privilege(c.oid, 'SELECT') AND "
      "has_table_privilege(c.oid, 'INSERT') AND has_table_privilege(c.oid, 'UPDATE') AND "
      "has_table_privilege(c.oid, 'DELETE')) ORDER BY c.relname");
  while (rows->Step()) refused.push_back(rows->Value(0).toText());
  const bool mayCreate = connection.QueryValue("SELECT 1 WHERE has_schema_privilege(current_schema(), 'CREATE')")
                             .has_value();
  if (refused.empty() && mayCreate) return;
  const std::string role = connection.QueryValue("SELECT current_user")->toText();
  const std::string schema = connection.QueryValue("SELECT current_schema()")->toText();
  std::string what = "the role " + role + " may not";
  if (!refused.empty()) what += " write the tables " + Listed(refused);
  if (!mayCreate) what += std::string(refused.empty() ? "" : " nor") + " make tables (a new board needs its own)";
  Add(what + " in schema " + schema,
      "as the tables' owner: GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " +
          host::QuoteIdentifier(schema) + " TO " + host::QuoteIdentifier(role) + "; GRANT CREATE ON SCHEMA " +
          host::QuoteIdentifier(schema) + " TO " + host::QuoteIdentifier(role));
}

void SiteCheck::CheckTemplateAndBoards(const std::string& database, const std::string& shownName) {
  auto connection = std::make_shared<host::Connection>();
  std::string modId;
  std::vector<std::string> missing;
  try {
    connection->Open(database);
    modId = TemplateInUse(*connection);
    if (modId.empty() || !IsModuleId(modId)) {
      Add("no template is in use (SiteModId of the SysInfo row SId 0 is empty or no id)",
          "choose a template in the back office (/manager/SelectSysMod)");
      return;
    }
    if (!fs::is_directory(host::MapSitePath(root_, "/main/" + modId))) {
      Add("the template in use, main/" + modId + "/, is missing",
          "restore main/" + modId + "/ from a backup, or choose another template in the back office "
          "(/manager/SelectSysMod)");
      return;
    }
    auto boards = connection->Execute("Select BoardId, BoardType from Board Order By BoardFloat,ProRanked");
    for (; boards && !boards->EOF_(); boards->MoveNext()) {
      const std::string boardId = boards->Field("BoardId").toText();
      const BoardKind* kind = BoardKinds::Find(boards->Field("BoardType").toText());
      if (!kind || kind->pageSet.empty() || !IsModuleId(boardId)) continue;
      for (const std::string& sitePath : {"/" + boardId, "/main/" + modId + "/Page/" + boardId}) {
        if (!fs::is_directory(host::MapSitePath(root_, sitePath))) missing.push_back(sitePath.substr(1) + "/");
      }
    }
  } catch (const Error& e) {
    Add("the boards cannot be read from " + shownName + ": " + std::string(e.what()), kRestoreMend);
    return;
  }
  if (missing.empty()) return;
  std::string list;
  for (const auto& folder : missing) list += (list.empty() ? "" : ", ") + folder;
  Add("board folders are missing: " + list,
      "rebuild them from template " + modId + " in the back office (RECREATE on /manager/SelectSysMod), "
      "or restore the site from a backup");
}

void SiteCheck::CheckPermissions() {
  const Account account = AccountFor(root_);
  const fs::path root(root_);
  std::vector<std::string> databases;
  if (databaseServer_.empty()) databases.push_back((root / "database" / "site.db").string());
  if (centralIsFile_ && !centralFile_.empty()) databases.push_back(centralFile_);
  // SQLite writes its journal files beside each database.
  std::vector<std::string> mustBeWritable = {root_, (root / "database").string()};
  for (const auto& database : databases) {
    for (const char* suffix : {"", "-wal", "-shm"}) mustBeWritable.push_back(database + suffix);
  }
  for (const auto& path : mustBeWritable) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) continue;  // a missing file is reported above, or made when needed
    if (WritableBy(file, account)) continue;
    const std::string shown = path == root_ ? "the site folder" : Shown(root_, path);
    Add(shown + " is not writable by " + account.name + ", who runs the site",
        "chown -R " + account.name + " " + root_ + " (or chmod u+w " + path + ")");
  }
  const std::string settings = (root / "site.toml").string();
  struct stat file {};
  if (::stat(settings.c_str(), &file) == 0 && (file.st_mode & S_IROTH)) {
    Add("site.toml is readable by every user of the machine, and it holds the cookie secret and the password hash",
        "chmod 600 " + settings);
  }
}

}  // namespace zefra::cli
