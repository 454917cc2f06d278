#include "backoffice/site_archive.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "common/archive_service.h"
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
// Files that belong to a live SQLite database; its copy needs none of them.
constexpr std::string_view kDatabaseCompanions[] = {"-wal", "-shm", "-journal"};
// Progress is reported about this many times a step.
constexpr std::size_t kReportsPerStep = 100;

// A folder removed with everything in it when the run ends, well or not.
class StageFolder {
 public:
  explicit StageFolder(fs::path path) : path_(std::move(path)) { fs::create_directories(path_); }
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

// An SQLite database file, told by its header.
bool IsDatabaseFile(const fs::path& file) {
  static constexpr std::string_view kHeader{"SQLite format 3\0", 16};
  std::ifstream in(file, std::ios::binary);
  std::string head(kHeader.size(), '\0');
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == kHeader;
}

std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Unique in this process and hidden: never served, and left out of backups.
fs::path RestoreStageOf(const fs::path& root) {
  return text::TemporaryPathBeside((root / kRestoreStage).string(), "zefra");
}

}  // namespace

SiteArchive::SiteArchive(fs::path siteRoot, Progress progress)
    : root_(fs::absolute(siteRoot).lexically_normal()), progress_(std::move(progress)) {
  if (!root_.has_filename()) root_ = root_.parent_path();
}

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
    Report("copying the databases", done++, entries.size());
    if (IsDatabaseCompanion(entry)) continue;
    if (fs::is_directory(entry)) {
      fs::copy(entry, copy / entry.filename(), fs::copy_options::recursive);
    } else if (IsDatabaseFile(entry)) {
      host::Connection database;
      database.Open(entry.string());
      database.CopyInto((copy / entry.filename()).string());
      database.Close();
    } else {
      fs::copy_file(entry, copy / entry.filename());
    }
  }
  Report("copying the databases", entries.size(), entries.size());
}

long long SiteArchive::Backup(const fs::path& archive) {
  const fs::path target = fs::absolute(archive).lexically_normal();
  if (!IsArchivePlace(root_, target)) {
    throw Error("a backup of " + root_.string() + " goes outside it or into its bak/ folder, not to " +
                target.string());
  }
  if (!fs::is_directory(root_)) throw Error("no site folder at " + root_.string());
  fs::create_directories(target.parent_path());
  const StageFolder stage(text::TemporaryPathBeside(target.string(), "backup"));
  std::vector<std::string> patterns;
  for (const auto& entry : SortedEntries(root_)) {
    if (LeftOut(entry)) continue;
    if (EqualsNoCase(entry.filename().string(), kDatabases) && fs::is_directory(entry)) {
      StageDatabases(stage.path());
      patterns.push_back((stage.path() / kDatabases).string());
    } else {
      patterns.push_back(entry.string());
    }
  }
  Report("packing", 0, 1);
  const std::string partial = text::TemporaryPathBeside(target.string(), "packing");
  long long files = 0;
  try {
    files = ArchiveService::Pack(partial, patterns);
    fs::rename(partial, target);
  } catch (...) {
    std::error_code ec;
    fs::remove(partial, ec);
    throw;
  }
  Report("packing", 1, 1);
  return files;
}

// The site's own spelling of each step that exists there, letter case ignored.
fs::path SiteArchive::SitePathOf(const fs::path& relative) const {
  fs::path path = root_;
  for (const auto& step : relative) {
    const auto existing = text::FindNoCase(path.string(), step.string());
    path = existing ? fs::path(*existing) : path / step;
  }
  return path;
}

long long SiteArchive::Restore(const fs::path& archive) {
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) throw Error("no backup archive at " + archive.string());
  if (!fs::is_directory(root_)) throw Error("no site folder at " + root_.string());
  const StageFolder stage(RestoreStageOf(root_));

  Report("unpacking", 0, 1);
  const ArchiveService::Unpacked unpacked = ArchiveService::Unpack(archive.string(), stage.path().string());
  if (!unpacked.refused.empty()) {
    throw Error("the archive " + archive.string() + " holds an entry outside the site: " + unpacked.refused.front());
  }
  Report("unpacking", 1, 1);

  for (const auto& entry : SortedEntries(stage.path())) {
    if (LeftOut(entry)) fs::remove_all(entry);
  }
  // Everything is checked before the site changes.
  std::vector<fs::path> folders;
  std::vector<fs::path> databases;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(stage.path()); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(stage.path());
    const fs::path destination = SitePathOf(relative);
    if (it->is_directory() && !it->is_symlink()) {
      if (fs::exists(destination) && !fs::is_directory(destination)) {
        throw Error("the archive holds a folder where the site has a file: " + relative.string());
      }
      folders.push_back(relative);
      continue;
    }
    if (fs::is_directory(fs::symlink_status(destination))) {
      throw Error("the archive holds a file where the site has a folder: " + relative.string());
    }
    const bool inDatabases = EqualsNoCase(relative.begin()->string(), kDatabases);
    if (inDatabases && IsDatabaseCompanion(relative)) continue;
    if (inDatabases && it->is_regular_file() && IsDatabaseFile(it->path())) {
      host::Connection database;
      database.Open(it->path().string());
      const bool sound = database.IntegrityOk();
      database.Close();
      if (!sound) throw Error("the database " + relative.string() + " in the archive is damaged");
      databases.push_back(relative);
    } else {
      files.push_back(relative);
    }
  }

  std::size_t done = 0;
  const std::size_t total = databases.size() + files.size();
  const std::size_t every = std::max<std::size_t>(1, total / kReportsPerStep);
  Report("restoring", 0, total);
  for (const auto& relative : folders) fs::create_directories(SitePathOf(relative));
  for (const auto& relative : databases) {
    const fs::path destination = SitePathOf(relative);
    if (fs::exists(destination)) {
      host::Connection database;
      database.Open(destination.string());
      database.ReplaceFrom((stage.path() / relative).string());
      database.Close();
    } else {
      fs::create_directories(destination.parent_path());
      fs::rename(stage.path() / relative, destination);
    }
    if (++done % every == 0) Report("restoring", done, total);
  }
  for (const auto& relative : files) {
    const fs::path destination = SitePathOf(relative);
    fs::create_directories(destination.parent_path());
    fs::rename(stage.path() / relative, destination);
    if (++done % every == 0) Report("restoring", done, total);
  }
  Report("restoring", total, total);
  return static_cast<long long>(total);
}

}  // namespace zefra
