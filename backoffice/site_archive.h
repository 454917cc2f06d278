#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/core/error.h"
#include "host/site_config.h"

namespace zefra {

// Backs a whole site folder up into a zip archive and restores it from one,
// through the archive service.
//
// A backup holds every file and folder of the site root except the backups
// folder "bak/" (and so the archive itself) and site.toml (this machine's
// settings and secrets: the cookie-signing key, the passwords; a second name
// of it, a hard link, fails the backup). Links go in as links, never as what
// they point to. The SQLite databases ("database/*.db",
// told by name: a live database is opened by the driver only) go in as copies
// that the data layer makes while the site runs, never as the live files. A
// site whose database is on a server (PostgreSQL) has it copied by the data
// layer into "database/site.db" as an SQLite file, read in one snapshot and
// compared with it, so that one archive restores into either kind of site. The
// archive is written in a folder only the owner may enter, made readable by
// the owner only, and renamed into its place once complete.
//
// A restore unpacks into a hidden folder inside the site root and changes the
// site only once the whole archive unpacked within the limits, no entry tried
// to leave the folder, and every database in it is an SQLite database that
// passes its integrity check: a damaged archive leaves the site as it was.
// Then each database's content is replaced in one transaction (connections
// that the server holds meanwhile see it as any other write; on a server, the
// site database's tables are made anew from the archive's file), and the
// archive's files replace the site's files of the same name (letter case
// ignored, as site paths are); files the archive lacks stay. "bak/",
// site.toml, hidden names and names holding control characters are never
// restored (the last two are logged). A restore that asks for the whole site
// refuses an archive without the site database "database/site.db": an
// archive sent from elsewhere must be a backup of a site, not any zip.
//
// BackupBeforeRestore keeps the site as it is in "bak/" under a name that
// says so, so that a restore can be undone: callers make it in Restore's
// `beforeChange`, once the archive has passed its checks, so that a refused
// archive leaves no such backup and a failed backup leaves the site as it was.
//
// An instance serves one call on one thread; two runs on one site at once are
// not guarded against.
class SiteArchive {
 public:
  // What a restored archive must hold.
  enum class Holds { kAnything, kSiteDatabase };

  // Why Restore refused an archive, for the owner's message.
  enum class Refusal { kUnreadable, kOutsideTheSite, kDamagedDatabase, kFolderAndFile, kNoSiteDatabase };
  // Thrown by Restore for an archive it will not restore; the site is as it was.
  class Refused : public Error {
   public:
    Refused(Refusal why, const std::string& what) : Error(what), why_(why) {}
    Refusal why() const { return why_; }

   private:
    Refusal why_;
  };

  // Called once the archive has passed every check, before the site changes;
  // what it throws ends the restore there.
  using BeforeChange = std::function<void()>;

  // Called as a step moves on: its name, the work done and the work in all.
  using Progress = std::function<void(std::string_view step, std::size_t done, std::size_t total)>;

  // `databaseServer` is the address of the site database when it is on a
  // server (SiteConfig::siteDatabaseServer), empty when it is the file "database/site.db".
  explicit SiteArchive(std::filesystem::path siteRoot, Progress progress = {}, std::string databaseServer = {});
  // The site of `config`, wherever its database is.
  explicit SiteArchive(const host::SiteConfig& config, Progress progress = {});

  // A backup's name as the back office takes it: a bare file name ending in ".zip".
  static bool IsBackupName(std::string_view name);

  // A backup's name free in `folder`: `prefix`, the local time as "YYYYMMDD-HHMMSS" and ".zip", with
  // "-2", "-3"... before ".zip" when taken.
  static std::string DatedName(const std::filesystem::path& folder, std::string_view prefix);

  // Whether a backup of the site may be written at `archive`: outside the site
  // folder or in its "bak/", where backups leave it out.
  static bool IsArchivePlace(const std::filesystem::path& siteRoot, const std::filesystem::path& archive);

  // Packs the site into `archive` (a place IsArchivePlace allows); returns
  // the number of files packed. Throws zefra::Error.
  long long Backup(const std::filesystem::path& archive);
  // Backs the site up into its "bak/" under DatedName "before-restore-" and gives that name. Throws zefra::Error.
  std::string BackupBeforeRestore();
  // Restores the site from `archive`, unpacking no more than `limits` allow;
  // returns the number of files restored. Throws Refused when the archive
  // is damaged, unsafe, too large once unpacked or lacks what `holds` asks
  // for, and zefra::Error when it is missing or the site cannot be written.
  long long Restore(const std::filesystem::path& archive, const host::ArchiveSettings& limits,
                    Holds holds = Holds::kAnything, const BeforeChange& beforeChange = {});

 private:
  void Report(std::string_view step, std::size_t done, std::size_t total) const;
  bool LeftOut(const std::filesystem::path& topLevel) const;
  void StageDatabases(const std::filesystem::path& stage) const;

  std::filesystem::path root_;
  Progress progress_;
  std::string databaseServer_;
};

}  // namespace zefra
