/*
 * Implements `zefra sites`. The callback first checks that a folder or a list was named. RunSites
 * then loads the set through SiteSetSource and pairs each site with its size on disk and its last
 * request from the activity file. It gathers the set-wide problems and prints either an aligned
 * table or one JSON object. Each Row points into the vector that Load returned, so that vector
 * must outlive the printing.
 */
#include "cli/sites_command.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "cli/site_set_source.h"
#include "cli/usage_error.h"
#include "host/log.h"
#include "server/sites/site_activity.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

struct SitesOptions {
  SiteSetSource set;
  bool json = false;
};

// The bytes the folder's files take on disk, as du counts them: a file linked twice in the
// folder counts once, links are not followed. Empty when the folder cannot be read.
std::optional<std::uintmax_t> SizeOnDisk(const std::string& folder) {
  std::error_code ec;
  // Unreadable subfolders are skipped instead of ending the walk, so nullopt comes only from
  // failing to open the top folder itself.
  fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::nullopt;
  std::uintmax_t bytes = 0;
  std::set<std::pair<dev_t, ino_t>> linked;
  // increment(ec) is used instead of ++ so that a read error ends the loop with ec set rather than
  // throwing.
  for (; !ec && entries != fs::recursive_directory_iterator(); entries.increment(ec)) {
    struct stat file {};
    // lstat measures a symlink as itself, and the S_ISREG test then drops it, so only regular
    // files add bytes.
    if (::lstat(entries->path().c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    // A (device, inode) pair is added on its first meeting; emplace returning false marks a later
    // name of the same file. For example, two names of one 8 KB file add 8 KB, not 16.
    if (file.st_nlink > 1 && !linked.emplace(file.st_dev, file.st_ino).second) continue;
    // st_blocks counts allocated 512-byte units, so a 1-byte file on 4 KB blocks adds 4096 and a
    // sparse file counts only its allocated space.
    bytes += static_cast<std::uintmax_t>(file.st_blocks) * 512;
  }
  if (ec) {
    // A folder that vanished or turned unreadable half-way: the figure counts what was read.
    host::Log(host::LogLevel::kWarning, "the size of " + folder + " counts part of it: " + ec.message());
  }
  return bytes;
}

// "0 B", "512 B", "4.0 KB", "12.3 MB", "1234 MB" past a thousand of the unit below the largest.
std::string HumanSize(std::uintmax_t bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Divides until the value is under 1024 or the unit reaches TB. For example, 12,900,000 bytes
  // gives 12597.7 KB, then 12.3 MB. Values beyond TB stay in TB.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Plain bytes are printed as an exact integer with no decimals, from the original count rather
  // than the double.
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%ju B", bytes);
  } else {
    // Below 100 the value gets one decimal, otherwise none, so 100.4 KB prints as "100 KB".
    std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  }
  return text;
}

std::string LocalTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // When the seconds cannot be turned into local time, the raw number is shown instead.
  if (!localtime_r(&time, &local)) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Joined(const std::vector<std::string>& hosts) {
  std::string text;
  // Separators go only between hosts, and a site with no hosts shows "-".
  for (const auto& host : hosts) text += (text.empty() ? "" : ", ") + host;
  return text.empty() ? "-" : text;
}

struct Row {
  // Borrowed from the vector that Load returned, and valid only while that vector lives.
  const server::SiteFolder* site;
  std::optional<std::uintmax_t> size;
  std::optional<std::int64_t> lastRequest;
};

// What keeps sites of the set from being served as they are: site folders that share a cookie
// secret (the later is refused), host names two sites claim.
struct SetProblems {
  std::vector<std::string> sharedSecrets;
  std::vector<std::string> hostConflicts;
};

void PrintTable(const std::vector<Row>& rows, const SetProblems& problems, const std::string& shown) {
  std::vector<std::string> sizes, times;
  // Both widths start at 4, the width of the "SITE" and "SIZE" headings, and grow to the longest
  // text of their column.
  std::size_t nameWidth = 4, sizeWidth = 4;
  for (const auto& row : rows) {
    sizes.push_back(row.size ? HumanSize(*row.size) : "-");
    times.push_back(row.lastRequest ? LocalTime(*row.lastRequest) : "never");
    // The width is measured on the escaped name, which is the text actually printed, so escaped
    // control characters keep the columns aligned.
    nameWidth = std::max(nameWidth, host::EscapeForLog(row.site->name).size());
    sizeWidth = std::max(sizeWidth, sizes.back().size());
  }
  constexpr std::size_t kTimeWidth = 19;  // "YYYY-MM-DD HH:MM:SS"
  // Text already wider than the column is left whole, which pushes later columns right. Sizes are
  // right-aligned.
  const auto pad = [](std::string text, std::size_t width, bool right = false) {
    const std::string gap(width > text.size() ? width - text.size() : 0, ' ');
    return right ? gap + text : text + gap;
  };
  std::cout << pad("SITE", nameWidth) << "  " << pad("SIZE", sizeWidth, true) << "  " << pad("LAST REQUEST", kTimeWidth)
            << "  HOSTS\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& site = *rows[i].site;
    std::cout << pad(host::EscapeForLog(site.name), nameWidth) << "  " << pad(sizes[i], sizeWidth, true) << "  "
              << pad(times[i], kTimeWidth) << "  " << host::EscapeForLog(Joined(site.hosts)) << "\n";
    // A site's own problem gets its own indented line under that site's row.
    if (!site.problem.empty()) std::cout << "  problem: " << host::EscapeForLog(site.problem) << "\n";
  }
  for (const auto& shared : problems.sharedSecrets) {
    std::cout << "problem: " << host::EscapeForLog(shared) << ": the server does not serve the site\n";
  }
  for (const auto& conflict : problems.hostConflicts) std::cout << "problem: " << host::EscapeForLog(conflict) << "\n";
  // The closing count uses "site" for exactly one and "sites" otherwise.
  std::cout << rows.size() << (rows.size() == 1 ? " site in " : " sites in ") << host::EscapeForLog(shown) << "\n";
}

void PrintJson(const std::vector<Row>& rows, const SetProblems& problems, const std::string& shown) {
  // ordered_json keeps keys in insertion order, so every entry lists name, path, hosts, size, time
  // and problem in that order.
  nlohmann::ordered_json sites = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    const auto& site = *row.site;
    nlohmann::ordered_json entry;
    entry["name"] = site.name;
    entry["path"] = site.path;
    entry["hosts"] = site.hosts;
    // A missing size, time or problem becomes null instead of a dropped key, so every entry has
    // the same keys.
    entry["size_bytes"] = row.size ? nlohmann::ordered_json(*row.size) : nullptr;
    entry["last_request"] = row.lastRequest ? nlohmann::ordered_json(*row.lastRequest) : nullptr;
    entry["problem"] = site.problem.empty() ? nullptr : nlohmann::ordered_json(site.problem);
    sites.push_back(std::move(entry));
  }
  nlohmann::ordered_json listing;
  listing["set"] = shown;
  listing["sites"] = std::move(sites);
  listing["shared_secrets"] = problems.sharedSecrets;
  listing["host_conflicts"] = problems.hostConflicts;
  // Folder names are bytes: one that is no UTF-8 is shown with replacement characters.
  std::cout << listing.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

int RunSites(const SitesOptions& options) {
  // Load throws UsageError when the set cannot be read. The error leaves through the callback, and
  // the listing is never printed.
  const auto sites = options.set.Load();
  const auto lastRequests = server::SiteActivity::Load(options.set.activityFile());
  std::vector<Row> rows;
  rows.reserve(sites.size());
  for (const auto& site : sites) {
    // Every site's whole folder is walked here, so the cost grows with the total number of files
    // in the set.
    Row row{&site, SizeOnDisk(site.path), std::nullopt};
    // Activity is keyed by the site's path. A site absent from it keeps nullopt and prints
    // "never".
    if (const auto found = lastRequests.find(site.path); found != lastRequests.end()) row.lastRequest = found->second;
    rows.push_back(row);
  }
  // Shared secrets and host conflicts are judged across the whole set, since no single site shows
  // them.
  const SetProblems problems{server::SiteFolders::SharedSecrets(sites), server::SiteFolders::HostConflicts(sites)};
  if (options.json) {
    PrintJson(rows, problems, options.set.shown());
  } else {
    PrintTable(rows, problems, options.set.shown());
  }
  // Problems found in the set do not change the status: any run that reaches printing returns 0.
  return 0;
}

}  // namespace

void AddSitesCommand(CLI::App& app, int& exitCode) {
  // The options live in a shared_ptr because CLI11 fills them during parsing, after this function
  // has returned, and the callback keeps them alive.
  auto options = std::make_shared<SitesOptions>();
  auto* cmd = app.add_subcommand(
      "sites", "List the sites of a set served by one server: folder, host names, size on disk, last request, and "
               "what keeps a site from being served (a site.toml that cannot be read, a host claimed twice)");
  auto* folder = cmd->add_option("dir", options->set.folder, "folder whose sub-folders are the sites");
  // excludes makes the list file and the folder mutually exclusive, so giving both is a parse
  // error.
  cmd->add_option("--site-list", options->set.listFile, "file naming the site folders, one a line")->excludes(folder);
  cmd->add_flag("--json", options->json, "print the listing as one JSON object");
  cmd->callback([options, &exitCode] {
    // Neither option is required by CLI11 itself, so the check that one was given is made here.
    if (options->set.folder.empty() && options->set.listFile.empty()) {
      throw UsageError("name the folder of the sites (zefra sites DIR) or a site list (--site-list FILE)");
    }
    exitCode = RunSites(*options);
  });
}

}  // namespace zefra::cli
