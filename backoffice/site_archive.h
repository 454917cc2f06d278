#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
// that the data layer makes while the site runs, never as the live files. The
// archive is written in a folder only the owner may enter, made readable by
// the owner only, and renamed into its place once complete.
//
// A restore unpacks into a hidden folder inside the site root and changes the
// site only once the whole archive unpacked within the limits, no entry tried
// to leave the folder, and every database in it is an SQLite database that
// passes its integrity check: a damaged archive leaves the site as it was.
// Then each database's content is replaced in one transaction (connections
// that the server holds meanwhile see it as any other write), and the
// archive's files replace the site's files of the same name (letter case
// ignored, as site paths are); files the archive lacks stay. "bak/",
// site.toml, hidden names and names holding control characters are never
// restored (the last two are logged).
//
// An instance serves one call on one thread; two runs on one site at once are
// not guarded against.
class SiteArchive {
 public:
  // Called as a step moves on: its name, the work done and the work in all.
  using Progress = std::function<void(std::string_view step, std::size_t done, std::size_t total)>;

  explicit SiteArchive(std::filesystem::path siteRoot, Progress progress = {});

  // A backup's name as the back office takes it: a bare file name ending in ".zip".
  static bool IsBackupName(std::string_view name);

  // Whether a backup of the site may be written at `archive`: outside the site
  // folder or in its "bak/", where backups leave it out.
  static bool IsArchivePlace(const std::filesystem::path& siteRoot, const std::filesystem::path& archive);

  // Packs the site into `archive` (a place IsArchivePlace allows); returns
  // the number of files packed. Throws zefra::Error.
  long long Backup(const std::filesystem::path& archive);
  // Restores the site from `archive`, unpacking no more than `limits` allow;
  // returns the number of files restored. Throws zefra::Error when the
  // archive is missing, damaged, unsafe or too large once unpacked.
  long long Restore(const std::filesystem::path& archive, const host::ArchiveSettings& limits);

 private:
  void Report(std::string_view step, std::size_t done, std::size_t total) const;
  bool LeftOut(const std::filesystem::path& topLevel) const;
  void StageDatabases(const std::filesystem::path& stage) const;

  std::filesystem::path root_;
  Progress progress_;
};

}  // namespace zefra
