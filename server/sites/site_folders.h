#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace zefra::server {

// One site of a set served by one server (`zefra serve --sites DIR` or `--site-list FILE`).
struct SiteFolder {
  std::string name;                // the folder's own name ("shop1")
  std::string path;                // absolute and normal
  std::vector<std::string> hosts;  // its site.toml's site.hosts, lower-case
  std::string secretDigest;        // a digest of its cookie secret (never the secret); empty when it has none
  std::string problem;             // why its site.toml cannot be read; empty when it can
  std::filesystem::file_time_type configTime{};  // site.toml's modification time when it was read
};

// Lists the sites of a set and reads their host names. Plain functions: any thread may call.
class SiteFolders {
 public:
  // Every folder directly under `dir` that holds a site.toml, sorted by name; hidden folders
  // (".name") are skipped. Throws zefra::Error when `dir` cannot be read.
  static std::vector<SiteFolder> Scan(const std::string& dir);
  // The folders named in `listFile`, one per line, relative ones from the file's own folder;
  // blank lines and lines starting with "#" are skipped. Throws zefra::Error naming the file
  // when it cannot be read.
  static std::vector<SiteFolder> FromList(const std::string& listFile);
  // Fills in `site`'s hosts, problem and configTime from its site.toml.
  static void ReadConfig(SiteFolder& site);
  // "HOST is claimed by both A and B" for each host name that two sites claim; the first
  // site in `sites` keeps it.
  static std::vector<std::string> HostConflicts(const std::vector<SiteFolder>& sites);
  // "B shares its cookie secret with A" for each site whose secret an earlier site of `sites` has:
  // a login or session cookie of one would be taken as genuine by the other (folders copied
  // without `zefra init`). Each such later site is listed in `refused` when given.
  static std::vector<std::string> SharedSecrets(const std::vector<SiteFolder>& sites,
                                                std::vector<const SiteFolder*>* refused = nullptr);
};

}  // namespace zefra::server
