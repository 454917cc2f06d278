/*
 * Builds a site from an old site's Jet database, in one of two modes chosen by whether
 * `--database` is given. With `--database`, the tables of one Jet file go into a site that already
 * exists. Without it, `CreateSite` makes a new site, and its fill step copies the old site's
 * tables and then the files the server may serve. Both modes share one progress bar, fed by
 * `ImportTables` through the importer's callback. `AddImportCommand` registers the subcommand, and
 * its callback runs `RunImport`.
 */
#include "cli/import_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "cli/init_command.h"
#include "cli/progress_bar.h"
#include "cli/usage_error.h"
#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/log.h"
#include "host/site_config.h"
#include "host/text.h"
#include "import/jet_importer.h"
#include "import/jet_reader.h"
#include "server/site/site_server.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// The old site's database: "/database/#DataBase.mdb", letter case aside.
fs::path FindOldDatabase(const fs::path& oldSite) {
  // Only the old site's top level is searched, and names are matched without regard to case. The
  // first folder and file that match in directory order win.
  for (const auto& folder : fs::directory_iterator(oldSite)) {
    if (!folder.is_directory() || !EqualsNoCase(folder.path().filename().string(), "database")) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.is_regular_file() && EqualsNoCase(file.path().filename().string(), "#DataBase.mdb")) return file.path();
    }
  }
  throw UsageError("no site database (database/#DataBase.mdb) in " + oldSite.string());
}

std::unique_ptr<import::JetReader> OpenJet(const fs::path& file) {
  try {
    return std::make_unique<import::JetReader>(file.string());
  } catch (const Error& e) {
    // A Jet file that cannot be opened is reported to the user as a usage error, not as an
    // internal error.
    throw UsageError(e.what());
  }
}

// The entry of `folder` named `name` without regard to letter case, so that
// "/Main/" of the old site lands in the new site's "/main/".
fs::path SameNameIn(const fs::path& folder, const fs::path& name) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    // If several entries differ only in case, the first one in directory order is taken.
    if (EqualsNoCase(entry.path().filename().string(), name.string())) return entry.path();
  }
  // When nothing matches, the old name is kept, so a new entry is created under it.
  return folder / name;
}

struct FileCounts {
  std::int64_t copied = 0;
  std::int64_t left = 0;  // never served, or links
};

// Copies what the server may serve of `from` into `to`: the database folder,
// backups, settings and dot-names stay behind, and so do links (they may lead
// out of the old site).
void CopyServedFiles(const fs::path& from, const fs::path& to, const std::string& sitePath, FileCounts& counts) {
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path name = entry.path().filename();
    // `sitePath` starts empty, so a top-level "database" is checked as "/database" and a nested
    // file as, say, "/main/a.htm".
    const std::string path = sitePath + "/" + name.string();
    // Links are tested first because `is_directory` follows them. A forbidden folder is counted
    // once, and its contents are never visited.
    if (entry.is_symlink() || server::SiteServer::IsForbidden(path)) {
      ++counts.left;
      continue;
    }
    const fs::path target = SameNameIn(to, name);
    if (entry.is_directory()) {
      // `create_directories` raises no error when `SameNameIn` found an existing folder.
      fs::create_directories(target);
      CopyServedFiles(entry.path(), target, path, counts);
    } else if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      ++counts.copied;
    } else {
      // Entries that are neither folders nor regular files, such as pipes or sockets, are counted
      // as left behind.
      ++counts.left;
    }
  }
}

struct TableCounts {
  int tables = 0;
  std::int64_t rows = 0;
};

// Copies the tables, showing each one's rows as they go.
TableCounts ImportTables(const import::JetReader& reader, const host::ConnectionPtr& site, ProgressBar& bar) {
  std::map<std::string, std::int64_t> expected;
  // `expected` holds the row count each table reports. A table missing from it reads as 0 through
  // `operator[]`.
  for (const auto& table : reader.tables()) expected[table.name] = table.rowCount;
  import::JetImporter importer(site, [&](const std::string& table, std::int64_t done) {
    // The total is never below `done`, so a low reported count cannot overfill the bar. For
    // example, with 100 expected and 120 done, the total becomes 120 and the table counts as
    // finished.
    const std::int64_t total = std::max(expected[table], done);
    // A table's summary line is shown only when it finishes; until then the message is empty.
    const bool finished = done == total;
    bar.Update(table, done, total, finished ? "table " + table + ": " + std::to_string(done) + " rows" : "",
               finished);
  });
  importer.ImportAll(reader);
  return {importer.tables(), importer.rows()};
}

}  // namespace

int RunImport(const ImportOptions& options) {
  ProgressBar bar(std::cout);
  if (!options.database.empty()) {
    if (options.folders.size() != 1) throw UsageError("with --database give one site folder");
    const auto reader = OpenJet(options.database);
    // The Jet file is opened before the site is checked, so a bad Jet file is reported first.
    if (!fs::exists(fs::path(options.folders[0]) / "site.toml")) throw UsageError("no site at " + options.folders[0]);
    const auto config = host::SiteConfig::Load(options.folders[0]);
    auto site = std::make_shared<host::Connection>();
    site->Open(config.siteDatabasePath());
    const auto counts = ImportTables(*reader, site, bar);
    bar.Finish();
    std::cout << "imported " << counts.tables << " tables, " << counts.rows << " rows into "
              << config.siteRoot << "\n";
    return 0;
  }
  if (options.folders.size() != 2) throw UsageError("give the old site folder and the new site folder");
  // The path is made absolute and normalised before the walk, so every entry path it yields is
  // absolute.
  const fs::path oldSite = fs::absolute(options.folders[0]).lexically_normal();
  if (!fs::is_directory(oldSite)) throw UsageError(oldSite.string() + " is not a folder");
  const auto reader = OpenJet(FindOldDatabase(oldSite));
  TableCounts counts;
  FileCounts files;
  // `fill` runs on the staging folder, before the new site is moved into place. If anything throws
  // here, the half-made site is removed.
  const std::string password = CreateSite(options.folders[1], [&](const host::SiteConfig& config) {
    auto site = std::make_shared<host::Connection>();
    site->Open(config.siteDatabasePath());
    counts = ImportTables(*reader, site, bar);
    // The connection is closed before the files are copied and before `CreateSite` moves the
    // folder.
    site->Close();
    // Here `config.siteRoot` is the staging folder, so the files land in the new site once it is
    // moved.
    CopyServedFiles(oldSite, config.siteRoot, "", files);
  });
  bar.Finish();
  std::cout << "site imported at " << fs::absolute(options.folders[1]).lexically_normal().string() << ": "
            << counts.tables << " tables, " << counts.rows << " rows, " << files.copied << " files (" << files.left
            << " left behind: the old database, backups, settings and links)\n"
            << "back-office administrator password (shown only now): " << password << "\n";
  return 0;
}

void AddImportCommand(CLI::App& app, int& exitCode) {
  // The options are shared with the callback, so they outlive this function until the parse runs.
  // `exitCode` is captured by reference and must outlive the app.
  auto options = std::make_shared<ImportOptions>();
  auto* cmd = app.add_subcommand(
      "import", "Make a site from an old site folder and its Jet database, or add a Jet file's tables to a site");
  // The option takes one or two folders, and `RunImport` checks which count fits the chosen mode.
  cmd->add_option("folders", options->folders, "OLD_SITE NEW_SITE, or SITE with --database")->required()->expected(1, 2);
  cmd->add_option("--database", options->database, "a Jet 4 file (.mdb) whose tables go into the existing SITE");
  cmd->callback([options, &exitCode] { exitCode = RunImport(*options); });
}

}  // namespace zefra::cli
