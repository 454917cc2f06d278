/*
 * Registers the backup and restore subcommands and runs them. Both turn the site folder into an
 * absolute, lexically normal path, load its settings and hand the work to a SiteArchive whose
 * progress function drives a ProgressBar on standard output. Backup writes to a dated name in bak/
 * unless --output names another archive, which must end in .zip and lie in an allowed place.
 * Restore gives the archive a callback that saves the site as it is before anything changes, then
 * reports how many files came back. Both subcommands share one options object, so the folder is
 * filled by whichever subcommand the command line names.
 */
#include "cli/backup_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "backoffice/site_archive.h"
#include "cli/progress_bar.h"
#include "cli/usage_error.h"
#include "host/site_config.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// Filled by CLI11 while parsing; one instance serves both subcommands, and archive is read only by
// restore.
struct BackupOptions {
  std::string folder;
  std::string output;  // a path, or a bare name in the site's bak/ folder
  std::string archive;
};

// Throws a usage error unless a directory exists there; normalising the path lets root and a
// resolved --output path be compared by IsArchivePlace.
fs::path SiteFolder(const std::string& folder) {
  if (!fs::is_directory(folder)) throw UsageError("no site folder at " + folder);
  return fs::absolute(folder).lexically_normal();
}

// The lambda holds the bar by reference, so the bar must outlive every call of the returned
// function; a step whose done equals its total, such as 0 of 0, finishes the bar.
SiteArchive::Progress ShowOn(ProgressBar& bar) {
  return [&bar](std::string_view step, std::size_t done, std::size_t total) {
    bar.Update(step, static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    if (done == total) bar.Finish();
  };
}

int RunBackup(const BackupOptions& options) {
  const fs::path root = SiteFolder(options.folder);
  const auto config = host::SiteConfig::Load(root.string());
  // Only a file database is checked for; a site whose database is not a file goes straight on to
  // packing.
  if (config.siteDatabaseIsFile() && !fs::exists(root / "database" / "site.db")) {
    throw UsageError("no site database in " + root.string() + " (run `zefra init` first)");
  }
  // Default target, replaced only when --output is given.
  fs::path archive = root / "bak" / SiteArchive::DatedName(root / "bak", "site-");
  if (!options.output.empty()) {
    // A bare name is one whose file name is the whole text, e.g. "x.zip" but not "out/x.zip"; bare
    // names go into bak/ and must pass IsBackupName, other paths are made absolute.
    const bool bareName = fs::path(options.output).filename() == options.output;
    if (bareName && !SiteArchive::IsBackupName(options.output)) {
      throw UsageError("--output must name a .zip file: " + Excerpt(options.output));
    }
    archive = bareName ? root / "bak" / options.output : fs::absolute(options.output).lexically_normal();
    // Checked again on the resolved path, ignoring case, so "Site.ZIP" passes.
    if (!EndsWithNoCase(archive.string(), ".zip")) throw UsageError("--output must name a .zip file");
    if (!SiteArchive::IsArchivePlace(root, archive)) {
      throw UsageError("--output must lie outside the site folder or in its bak/ folder");
    }
  }
  ProgressBar bar(std::cout);
  const long long files = SiteArchive(config, ShowOn(bar)).Backup(archive);
  // Finishes the bar before the summary line, whether or not progress reached its total.
  bar.Finish();
  std::cout << files << " files packed into " << archive.string() << std::endl;
  return 0;
}

int RunRestore(const BackupOptions& options) {
  const fs::path root = SiteFolder(options.folder);
  // The archive must be a regular file; this is checked before the settings are read.
  if (!fs::is_regular_file(options.archive)) throw UsageError("no archive at " + options.archive);
  const auto config = host::SiteConfig::Load(root.string());
  ProgressBar bar(std::cout);
  SiteArchive site(config, ShowOn(bar));
  // The site as it is goes into bak/ before it changes: when that fails, nothing is restored.
  const long long files =
      site.Restore(fs::absolute(options.archive), config.archive, SiteArchive::Holds::kAnything, [&] {
        // Runs inside Restore; the returned name is relative to bak/, hence the join for the
        // message.
        const std::string before = site.BackupBeforeRestore();
        bar.Finish();
        std::cout << "the site as it was is kept in " << (root / "bak" / before).string() << std::endl;
      });
  bar.Finish();
  std::cout << files << " files restored into " << root.string() << std::endl;
  return 0;
}

}  // namespace

// Both callbacks capture the shared options, keeping them alive after this returns; exitCode is
// captured by reference and must outlive the parse.
void AddBackupCommands(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<BackupOptions>();
  auto* backup = app.add_subcommand(
      "backup", "Pack a site into a zip archive: every file but bak/ and site.toml, the databases copied consistently");
  backup->add_option("dir", options->folder, "site folder (made by `zefra init`)")->required();
  backup->add_option("--output,-o", options->output,
                     "archive to write: a .zip name in DIR/bak/ or a path outside DIR (default: DIR/bak/site-DATE.zip)");
  backup->callback([options, &exitCode] { exitCode = RunBackup(*options); });

  auto* restore = app.add_subcommand(
      "restore", "Restore a site from a backup archive; a damaged archive leaves the site as it was");
  restore->add_option("dir", options->folder, "site folder")->required();
  restore->add_option("archive", options->archive, "backup archive (.zip) made by `zefra backup` or the back office")
      ->required();
  restore->callback([options, &exitCode] { exitCode = RunRestore(*options); });
}

}  // namespace zefra::cli
