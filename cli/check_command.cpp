/*
 * Runs `zefra check` on one site folder, or on each site of a set given as a folder of sites or a
 * list file, printing each problem with how to mend it. A single site prints its problems or an ok
 * line. A set runs each site's check under a progress bar, adds a problem when a site names no
 * host, then reports set-wide problems: cookie secrets shared between sites and host names claimed
 * by more than one. The exit status is 0 when nothing is wrong and 1 otherwise; a usage mistake
 * throws UsageError.
 */
#include "cli/check_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "cli/progress_bar.h"
#include "cli/site_check.h"
#include "cli/site_set_source.h"
#include "cli/usage_error.h"
#include "host/log.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// folder is for one site; set is filled by --sites or --site-list.
struct CheckOptions {
  std::string folder;
  SiteSetSource set;
};

// Both texts pass through EscapeForLog; the mend line is indented two spaces more than the problem
// line.
std::string Described(const SiteProblem& problem, const std::string& indent) {
  return indent + "problem: " + host::EscapeForLog(problem.what) + "\n" + indent + "  mend: " +
         host::EscapeForLog(problem.mend);
}

// Singular only for exactly one, so 0 gives "0 problems".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

int RunCheck(const std::string& folder) {
  if (!fs::is_directory(folder)) throw UsageError("no site folder at " + folder);
  const std::string root = fs::absolute(folder).lexically_normal().string();
  const auto problems = SiteCheck(root).Run();
  for (const auto& problem : problems) std::cout << Described(problem, "") << "\n";
  if (problems.empty()) {
    std::cout << "ok: settings, databases, template, board folders and permissions of " << root << "\n";
    return 0;
  }
  std::cout << Counted(problems.size(), "problem", "problems") << " in " << root << "\n";
  return 1;
}

// The one-site check of each site, and what the server needs of the site within the set.
std::vector<SiteProblem> CheckSiteOfSet(const server::SiteFolder& site, const SiteSetSource& set) {
  // A missing folder is the site's only problem; SiteCheck is not run.
  if (!fs::is_directory(site.path)) {
    return {{"the site folder " + site.path + " is missing",
             "make the site there (zefra init, zefra restore), or remove its line from " + set.shown()}};
  }
  auto problems = SiteCheck(site.path).Run();
  // A site.toml that cannot be read is among the problems already.
  if (site.problem.empty() && site.hosts.empty()) {
    problems.push_back({"site.hosts in site.toml names no host name: the server routes no request to the site "
                        "(unless it is the server's --default-site)",
                        "name the site's host names in site.toml's [site] table, e.g. "
                        "hosts = [\"example.com\", \"www.example.com\"]"});
  }
  return problems;
}

int RunSetCheck(const SiteSetSource& set) {
  const auto sites = set.Load();
  // An empty set is one problem whose mend depends on whether a list was given; the result is 1
  // and no bar is shown.
  if (sites.empty()) {
    std::cout << Described({"no sites in " + set.shown(),
                            set.isList() ? "name the site folders in the list, one a line"
                                         : "a site is a sub-folder holding a site.toml (zefra init DIR/NAME)"},
                           "")
              << "\n";
    return 1;
  }
  ProgressBar bar(std::cout);
  std::size_t troubled = 0;
  // Each site's report goes to the bar with its update; troubled counts sites with at least one
  // problem.
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const auto& site = sites[i];
    const auto problems = CheckSiteOfSet(site, set);
    std::string result = host::EscapeForLog(site.name) + ": ";
    if (problems.empty()) {
      result += "ok";
    } else {
      ++troubled;
      result += Counted(problems.size(), "problem", "problems") + " in " + host::EscapeForLog(site.path);
      for (const auto& problem : problems) result += "\n" + Described(problem, "  ");
    }
    bar.Update("checking sites", static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(sites.size()), result,
               true);
  }
  bar.Finish();
  std::size_t setProblems = 0;
  const auto report = [&setProblems](const SiteProblem& problem) {
    std::cout << Described(problem, "") << "\n";
    ++setProblems;
  };
  // Set-wide problems are printed after the bar finishes and counted apart from the site problems.
  for (const auto& shared : server::SiteFolders::SharedSecrets(sites)) {
    report({shared + ": the server does not serve the later site, as a login or session cookie of one would pass "
                     "at the other",
            "give the later site a secret of its own: security.cookie_secret in its site.toml set to 64 random hex "
            "digits, such as the output of `openssl rand -hex 32`"});
  }
  for (const auto& conflict : server::SiteFolders::HostConflicts(sites)) {
    report({conflict, "keep each host name in the site.hosts of one site only; until then the server routes it to "
                      "the first of them (by folder name, or list order)"});
  }
  // Ok only when neither a site nor the set has a problem.
  if (troubled == 0 && setProblems == 0) {
    std::cout << "ok: " << Counted(sites.size(), "site", "sites") << " of " << host::EscapeForLog(set.shown()) << "\n";
    return 0;
  }
  std::cout << Counted(troubled, "site", "sites") << " of " << sites.size() << " with problems, "
            << Counted(setProblems, "problem", "problems") << " of the set, in " << host::EscapeForLog(set.shown())
            << "\n";
  return 1;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<CheckOptions>();
  auto* cmd = app.add_subcommand(
      "check", "Check a site folder (settings, databases, template, board folders, permissions), or every site of a "
               "set and its host names, and say how to mend what is wrong; exit status 1 when something is");
  auto* folder = cmd->add_option("dir", options->folder, "site folder");
  auto* sites = cmd->add_option("--sites", options->set.folder, "check every site folder under this folder")
                    ->excludes(folder);
  cmd->add_option("--site-list", options->set.listFile, "check every site folder this file names, one a line")
      ->excludes(folder)
      ->excludes(sites);
  cmd->callback([options, &exitCode] {
    // A set option is looked at first; the parser already refuses it together with DIR, and
    // --sites together with --site-list.
    if (!options->set.folder.empty() || options->set.isList()) {
      exitCode = RunSetCheck(options->set);
    } else if (!options->folder.empty()) {
      exitCode = RunCheck(options->folder);
    } else {
      throw UsageError("name a site folder (zefra check DIR), a folder of sites (--sites DIR) or a site list "
                       "(--site-list FILE)");
    }
  });
}

}  // namespace zefra::cli
