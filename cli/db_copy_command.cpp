#include "cli/db_copy_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/progress_bar.h"
#include "cli/usage_error.h"
#include "host/data/database_copy.h"
#include "host/data/driver_connection.h"
#include "host/site_config.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

constexpr std::size_t kTablesNamed = 3;

struct CopyOptions {
  std::string folder;
  std::string to;
  std::string from;
  bool replace = false;
  bool switchSite = false;
};

bool IsPostgresAddress(std::string_view address) {
  return StartsWithNoCase(address, "postgresql://") || StartsWithNoCase(address, "postgres://");
}

// The address is not echoed: it may hold a password.
std::unique_ptr<host::DriverConnection> OpenServer(const std::string& address, std::string_view option) {
  if (!IsPostgresAddress(address)) {
    throw UsageError(std::string(option) + " needs a PostgreSQL address, postgresql://user:password@host:port/name");
  }
  try {
    return host::DriverConnection::Open(address, false);
  } catch (const Error& e) {
    // libpq's message carries the address with its password masked.
    throw UsageError(std::string("cannot open the database of ") + std::string(option) + ": " + e.what());
  }
}

std::string NamedTables(const std::vector<std::string>& tables) {
  std::string list;
  for (std::size_t i = 0; i < tables.size() && i < kTablesNamed; ++i) list += (i ? ", " : "") + tables[i];
  return list + (tables.size() > kTablesNamed ? ", ..." : "");
}

host::DatabaseCopy::Totals CopyShowingProgress(host::DatabaseCopy& copy) {
  ProgressBar bar(std::cout);
  const auto totals = copy.Run([&bar](std::string_view step, std::size_t done, std::size_t total,
                                      std::string_view table, std::int64_t rows) {
    std::string line = std::string(step) + ": " + std::to_string(done) + "/" + std::to_string(total) + " " +
                       std::string(table);
    if (rows >= 0) line += " (" + std::to_string(rows) + " rows)";
    bar.Update(step, static_cast<std::int64_t>(done), static_cast<std::int64_t>(total), line);
  });
  bar.Finish();
  return totals;
}

void Summarize(const host::DatabaseCopy::Totals& totals, const std::string& target) {
  std::cout << totals.tables << " tables, " << totals.rows << " rows copied to " << target
            << " and checked row by row" << std::endl;
}

void CopyToServer(const CopyOptions& options, host::SiteConfig& config) {
  const std::string file = config.siteDatabasePath();
  if (!fs::is_regular_file(file)) throw UsageError("no site database at " + file);
  auto target = OpenServer(options.to, "--to");
  auto source = host::DriverConnection::Open(file, false);
  host::DatabaseCopy copy(*source, *target);
  if (const auto present = copy.TablesInTarget(); !present.empty() && !options.replace) {
    throw UsageError(target->target() + " already holds tables of the site (" + NamedTables(present) +
                     "): add --replace to replace them");
  }
  Summarize(CopyShowingProgress(copy), target->target());
  if (options.switchSite) {
    config.databaseDriver = "postgresql";
    config.databaseUrl = options.to;
    config.Save();
    std::cout << "site.toml now names " << target->target() << std::endl;
  }
}

void RemoveDatabaseFile(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix);
}

// A new file beside the site database, renamed over it only once checked.
void CopyFromServer(const CopyOptions& options, host::SiteConfig& config) {
  const fs::path file = config.siteDatabasePath();
  if (!fs::is_directory(file.parent_path())) throw UsageError("no database folder at " + file.parent_path().string());
  if (fs::exists(file) && !options.replace) {
    throw UsageError(file.string() + " exists: add --replace to replace it");
  }
  auto source = OpenServer(options.from, "--from");
  const fs::path partial = file.string() + ".copying";
  RemoveDatabaseFile(partial);
  try {
    host::DatabaseCopy::Totals totals;
    {
      auto target = host::DriverConnection::Open(partial.string(), true);
      fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
      host::DatabaseCopy copy(*source, *target);
      totals = CopyShowingProgress(copy);
    }
    // The last connection to close folds the old file's log into it; a log
    // still there means a server has it open, and would apply it to the new file.
    if (fs::exists(file)) host::DriverConnection::Open(file.string(), false).reset();
    if (fs::exists(file.string() + "-wal")) {
      throw UsageError(file.string() + " is in use: stop `zefra serve` for the site first");
    }
    fs::rename(partial, file);
    Summarize(totals, file.string());
  } catch (...) {
    RemoveDatabaseFile(partial);
    throw;
  }
  if (options.switchSite) {
    config.databaseDriver = "sqlite";
    config.databaseUrl.clear();
    config.Save();
    std::cout << "site.toml now names " << file.string() << std::endl;
  }
}

int RunCopy(const CopyOptions& options) {
  if (!fs::is_directory(options.folder)) throw UsageError("no site folder at " + options.folder);
  if (options.to.empty() == options.from.empty()) {
    throw UsageError("give either --to postgresql://... or --from postgresql://...");
  }
  auto config = host::SiteConfig::Load(fs::absolute(options.folder).lexically_normal().string());
  if (options.to.empty()) {
    CopyFromServer(options, config);
  } else {
    CopyToServer(options, config);
  }
  return 0;
}

}  // namespace

void AddDbCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<CopyOptions>();
  auto* db = app.add_subcommand("db", "Work on a site's database");
  db->require_subcommand(1);
  auto* copy = db->add_subcommand(
      "copy",
      "Copy the site's SQLite database to PostgreSQL (--to) or a PostgreSQL database back into it (--from): every "
      "table, index and row, checked row by row before the copy is kept");
  copy->add_option("dir", options->folder, "site folder (made by `zefra init`)")->required();
  copy->add_option("--to", options->to, "PostgreSQL database to fill: postgresql://user:password@host:port/name");
  copy->add_option("--from", options->from,
                   "PostgreSQL database to copy into the site's database/site.db (a new file, renamed into place "
                   "once checked)");
  copy->add_flag("--replace", options->replace,
                 "replace the site's tables in the PostgreSQL database, or the site's SQLite file, when there");
  copy->add_flag("--switch", options->switchSite, "point site.toml's database keys at the copy once it is checked");
  copy->callback([options, &exitCode] { exitCode = RunCopy(*options); });
}

}  // namespace zefra::cli
