#include "backoffice/site_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/archive_service.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

const char* const kBackups = "bak";
const char* const kSettings = "site.toml";
const char* const kDatabases = "database";
const char* const kRestoreStage = "restore";
const char* const kSiteDatabase = "database/site.db";
const char* const kBeforeRestore = "before-restore-";
// Files that belong to a live SQLite database; its copy needs none of them.
constexpr std::string_view kDatabaseCompanions[] = {"-wal", "-shm", "-journal"};
// Progress is reported about this many times a step.
constexpr std::size_t kReportsPerStep = 100;

// A folder removed with everything in it when the run ends, well or not.
// Only its owner may enter it: it holds copies of the databases.
class StageFolder {
 public:
  explicit StageFolder(fs::path path) : path_(std::move(path)) {
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~StageFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) host::Log(host::LogLevel::kWarning, "cannot remove " + path_.string() + ": " + ec.message());
  }
  StageFolder(const StageFolder&) = delete;
  StageFolder& operator=(const StageFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool IsDatabaseCompanion(const fs::path& file) {
  const std::string name = file.filename().string();
  return std::any_of(std::begin(kDatabaseCompanions), std::end(kDatabaseCompanions),
                     [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// A database of the site, told by its name alone: reading a live database's
// header through a descriptor of our own would, once closed, drop the locks
// that this process's connections hold on it.
bool IsDatabaseFile(const fs::path& file) { return EndsWithNoCase(file.filename().string(), ".db"); }

bool IsSiteDatabase(const fs::path& relative) { return EqualsNoCase(relative.generic_string(), kSiteDatabase); }

// A name that a restore never writes: hidden (never served, and the way
// temporary and stage files are named) or holding a control character.
bool IsUnwelcomeName(const std::string& name) {
  return name.starts_with('.') || std::any_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

// The site's own spelling of paths, letter case ignored, from one listing of
// each folder read once: looking each step up afresh would list a folder once
// for each of its files. Names handed out for what the site lacks count as
// the site's from then on, so that two spellings of one name land on one file.
class SiteSpelling {
 public:
  explicit SiteSpelling(fs::path root) : root_(std::move(root)) {}

  fs::path Of(const fs::path& relative) {
    fs::path path = root_;
    for (const auto& step : relative) {
      Listing& listing = ListingOf(path);
      const std::string name = step.string();
      if (!listing.exact.contains(name)) {
        const auto [known, added] = listing.byLowerName.try_emplace(ToLowerAscii(name), name);
        if (added) listing.exact.insert(name);
        path /= known->second;
      } else {
        path /= name;
      }
    }
    return path;
  }

 private:
  struct Listing {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> byLowerName;  // the first listed of each spelling
  };

  Listing& ListingOf(const fs::path& folder) {
    const auto [it, added] = listings_.try_emplace(folder.string());
    if (added) {
      // A folder the site lacks lists as empty; one it cannot read fails the restore when written into.
      std::error_code ec;
      for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        std::string name = entry->path().filename().string();
        it->second.byLowerName.try_emplace(ToLowerAscii(name), name);
        it->second.exact.insert(std::move(name));
      }
    }
    return it->second;
  }

  fs::path root_;
  std::unordered_map<std::string, Listing> listings_;
};

std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Whether the driver opens the file as a database that passes its integrity
// check; what it says of one that fails goes to the log.
bool IsSoundDatabase(const fs::path& file) {
  try {
    host::Connection database;
    database.Open(file.string());
    const bool sound = database.IntegrityOk();
    database.Close();
    return sound;
  } catch (const Error& e) {
    host::Log(host::LogLevel::kWarning, "restore: " + file.string() + " is no sound database: " + e.what());
    return false;
  }
}

// site.toml holds the secrets: a backup must not take it in under another
// name, which a hard link gives it (a symbolic link is packed as a link).
void RefuseSettingsUnderOtherNames(const fs::path& root) {
  const fs::path settingsPath = root / kSettings;
  struct stat settings {};
  if (::stat(settingsPath.c_str(), &settings) != 0 || settings.st_nlink < 2) return;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it.depth() == 0 && EqualsNoCase(it->path().filename().string(), kBackups)) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat file {};
    if (it->path() == settingsPath || ::lstat(it->path().c_str(), &file) != 0) continue;
    if (file.st_dev == settings.st_dev && file.st_ino == settings.st_ino) {
      throw Error("the site holds site.toml under another name, which a backup never takes in: " +
                  it->path().lexically_relative(root).string());
    }
  }
}

// Unique in this process and hidden: never served, and left out of backups.
fs::path RestoreStageOf(const fs::path& root) {
  return text::TemporaryPathBeside((root / kRestoreStage).string(), "zefra");
}

}  // namespace

SiteArchive::SiteArchive(fs::path siteRoot, Progress progress, std::string databaseServer)
    : root_(fs::absolute(siteRoot).lexically_normal()),
      progress_(std::move(progress)),
      databaseServer_(std::move(databaseServer)) {
  if (!root_.has_filename()) root_ = root_.parent_path();
}

SiteArchive::SiteArchive(const host::SiteConfig& config, Progress progress)
    : SiteArchive(config.siteRoot, std::move(progress), config.siteDatabaseServer()) {}

bool SiteArchive::IsBackupName(std::string_view name) {
  constexpr std::size_t kMaxName = 255;
  if (name.size() <= 4 || name.size() > kMaxName || !EndsWithNoCase(name, ".zip") || name.front() == '.') {
    return false;
  }
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

bool SiteArchive::IsArchivePlace(const fs::path& siteRoot, const fs::path& archive) {
  const fs::path relative =
      fs::absolute(archive).lexically_normal().lexically_relative(fs::absolute(siteRoot).lexically_normal());
  return relative.empty() || *relative.begin() == ".." || EqualsNoCase(relative.begin()->string(), kBackups);
}

void SiteArchive::Report(std::string_view step, std::size_t done, std::size_t total) const {
  if (progress_) progress_(step, done, total);
}

// What never goes into a backup nor comes back from one.
bool SiteArchive::LeftOut(const fs::path& topLevel) const {
  const std::string name = topLevel.filename().string();
  const std::string stagePrefix = "." + std::string(kRestoreStage) + ".zefra-";
  return EqualsNoCase(name, kBackups) || EqualsNoCase(name, kSettings) || name.starts_with(stagePrefix);
}

void SiteArchive::StageDatabases(const fs::path& stage) const {
  const fs::path live = root_ / kDatabases;
  const fs::path copy = stage / kDatabases;
  fs::create_directories(copy);
  const auto entries = SortedEntries(live);
  std::size_t done = 0;
  for (const auto& entry : entries) {
    Report("copying the databases", done++, entries.size() + 1);
    if (IsDatabaseCompanion(entry)) continue;
    const fs::file_status status = fs::symlink_status(entry);
    if (fs::is_symlink(status)) {
      // Packed as the link it is, never as what it points to.
      fs::copy_symlink(entry, copy / entry.filename());
    } else if (fs::is_directory(status)) {
      fs::copy(entry, copy / entry.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else if (!databaseServer_.empty() && IsSiteDatabase(entry.lexically_relative(root_))) {
      // A file left from before the site moved to the server: the server's copy takes its name.
      host::Log(host::LogLevel::kInfo, "backup: " + entry.string() + " left out, the site database is on a server");
    } else if (IsDatabaseFile(entry)) {
      host::Connection database;
      database.Open(entry.string());
      database.CopyInto((copy / entry.filename()).string());
      database.Close();
    } else {
      fs::copy_file(entry, copy / entry.filename());
    }
  }
  Report("copying the databases", entries.size(), entries.size() + 1);
  if (!databaseServer_.empty()) {
    host::Connection database;
    database.Open(databaseServer_);
    database.CopyInto((stage / kSiteDatabase).string());
    database.Close();
  }
  Report("copying the databases", entries.size() + 1, entries.size() + 1);
}

long long SiteArchive::Backup(const fs::path& archive) {
  const fs::path target = fs::absolute(archive).lexically_normal();
  if (!IsArchivePlace(root_, target)) {
    throw Error("a backup of " + root_.string() + " goes outside it or into its bak/ folder, not to " +
                target.string());
  }
  if (!fs::is_directory(root_)) throw Error("no site folder at " + root_.string());
  RefuseSettingsUnderOtherNames(root_);
  fs::create_directories(target.parent_path());
  const StageFolder stage(text::TemporaryPathBeside(target.string(), "backup"));
  std::vector<std::string> patterns;
  bool staged = false;
  for (const auto& entry : SortedEntries(root_)) {
    if (LeftOut(entry)) continue;
    if (EqualsNoCase(entry.filename().string(), kDatabases) && fs::is_directory(entry)) {
      StageDatabases(stage.path());
      patterns.push_back((stage.path() / kDatabases).string());
      staged = true;
    } else {
      patterns.push_back(entry.string());
    }
  }
  if (!staged && !databaseServer_.empty()) {
    StageDatabases(stage.path());
    patterns.push_back((stage.path() / kDatabases).string());
  }
  Report("packing", 0, 1);
  // Packed inside the stage, which only the owner may enter, and made readable
  // by the owner only before it takes its place: the archive holds the data.
  const fs::path partial = stage.path() / target.filename();
  const long long files = ArchiveService::Pack(partial.string(), patterns);
  fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::rename(partial, target);
  Report("packing", 1, 1);
  return files;
}

std::string SiteArchive::DatedName(const fs::path& folder, std::string_view prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string dated = std::string(prefix) + stamp;
  std::string name = dated + ".zip";
  std::error_code ec;
  for (int taken = 2; fs::exists(folder / name, ec); ++taken) name = dated + "-" + std::to_string(taken) + ".zip";
  return name;
}

std::string SiteArchive::BackupBeforeRestore() {
  const fs::path folder = root_ / kBackups;
  const std::string name = DatedName(folder, kBeforeRestore);
  Backup(folder / name);
  return name;
}

long long SiteArchive::Restore(const fs::path& archive, const host::ArchiveSettings& limits, Holds holds,
                               const BeforeChange& beforeChange) {
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) throw Error("no backup archive at " + archive.string());
  if (!fs::is_directory(root_)) throw Error("no site folder at " + root_.string());
  const StageFolder stage(RestoreStageOf(root_));

  Report("unpacking", 0, 1);
  ArchiveService::Unpacked unpacked;
  try {
    unpacked = ArchiveService::Unpack(archive.string(), stage.path().string(), limits);
  } catch (const Error& e) {
    throw Refused(Refusal::kUnreadable, e.what());
  }
  if (!unpacked.refused.empty()) {
    throw Refused(Refusal::kOutsideTheSite,
                  "the archive " + archive.string() + " holds an entry outside the site: " + unpacked.refused.front());
  }
  Report("unpacking", 1, 1);

  for (const auto& entry : SortedEntries(stage.path())) {
    if (LeftOut(entry)) fs::remove_all(entry);
  }
  // Everything is checked, and each entry's place in the site found, before the site changes.
  SiteSpelling spelling(root_);
  using Placed = std::pair<fs::path, fs::path>;  // the staged file, its place in the site
  std::vector<fs::path> folders;
  std::vector<Placed> databases;
  std::vector<Placed> files;
  bool holdsSiteDatabase = false;
  fs::path siteDatabase;  // the archive's, when it goes into the database server
  for (auto it = fs::recursive_directory_iterator(stage.path()); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(stage.path());
    if (IsUnwelcomeName(relative.filename().string())) {
      host::Log(host::LogLevel::kWarning, "restore from " + archive.string() + ": entry '" + relative.string() +
                                              "' left out: a hidden name or one holding a control character");
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const fs::path destination = spelling.Of(relative);
    if (it->is_directory() && !it->is_symlink()) {
      if (fs::exists(destination) && !fs::is_directory(destination)) {
        throw Refused(Refusal::kFolderAndFile, "the archive holds a folder where the site has a file: " +
                                                   relative.string());
      }
      folders.push_back(destination);
      continue;
    }
    if (fs::is_directory(fs::symlink_status(destination))) {
      throw Refused(Refusal::kFolderAndFile,
                    "the archive holds a file where the site has a folder: " + relative.string());
    }
    const bool inDatabases = EqualsNoCase(relative.begin()->string(), kDatabases);
    if (inDatabases && IsDatabaseCompanion(relative)) continue;
    if (inDatabases && IsDatabaseFile(relative)) {
      if (!it->is_regular_file() || it->is_symlink() || !IsSoundDatabase(it->path())) {
        throw Refused(Refusal::kDamagedDatabase,
                      "the database " + relative.string() + " in the archive is damaged or no SQLite database");
      }
      if (IsSiteDatabase(relative)) {
        holdsSiteDatabase = true;
        if (!databaseServer_.empty()) {
          siteDatabase = it->path();
          continue;
        }
      }
      databases.emplace_back(it->path(), destination);
    } else {
      files.emplace_back(it->path(), destination);
    }
  }

  if (holds == Holds::kSiteDatabase && !holdsSiteDatabase) {
    throw Refused(Refusal::kNoSiteDatabase,
                  "the archive " + archive.string() + " is no backup of a site: it holds no " + kSiteDatabase);
  }
  if (beforeChange) beforeChange();

  std::size_t done = 0;
  const std::size_t total = databases.size() + files.size() + (siteDatabase.empty() ? 0 : 1);
  const std::size_t every = std::max<std::size_t>(1, total / kReportsPerStep);
  Report("restoring", 0, total);
  for (const auto& folder : folders) fs::create_directories(folder);
  if (!siteDatabase.empty()) {
    const auto database = std::make_shared<host::Connection>();
    database->Open(databaseServer_);
    ReplaceKeepingLoginGenerations(database, siteDatabase.string());
    database->Close();
    if (++done % every == 0) Report("restoring", done, total);
  }
  for (const auto& [staged, destination] : databases) {
    if (fs::exists(destination)) {
      const auto database = std::make_shared<host::Connection>();
      database->Open(destination.string());
      ReplaceKeepingLoginGenerations(database, staged.string());
      database->Close();
    } else {
      fs::create_directories(destination.parent_path());
      fs::rename(staged, destination);
    }
    if (++done % every == 0) Report("restoring", done, total);
  }
  for (const auto& [staged, destination] : files) {
    fs::create_directories(destination.parent_path());
    fs::rename(staged, destination);
    if (++done % every == 0) Report("restoring", done, total);
  }
  Report("restoring", total, total);
  return static_cast<long long>(total);
}

}  // namespace zefra
