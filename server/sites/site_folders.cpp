/*
 * Finds the sites of a set, either the folders under a directory that hold a site.toml or the
 * folders named in a list file. It also reads each site's host names and a digest of its cookie
 * secret. HostConflicts and SharedSecrets then compare sites in the order given, and the earlier
 * site wins.
 */
#include "server/sites/site_folders.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <unordered_map>

#include "host/core/error.h"
#include "host/site_config.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// A 16-byte generic hash from libsodium, in hex. An empty secret gives an empty digest, which
// SharedSecrets never compares.
std::string DigestOf(const std::string& secret) {
  if (secret.empty()) return {};
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                     nullptr, 0);
  return text::Hex(std::string_view(reinterpret_cast<const char*>(hash), sizeof hash));
}

// A trailing slash leaves no file name after normalising, so the parent is taken: "/s/a/" becomes
// "/s/a", named "a".
SiteFolder Named(const fs::path& path) {
  SiteFolder site;
  const fs::path normal = fs::absolute(path).lexically_normal();
  site.path = normal.has_filename() ? normal.string() : normal.parent_path().string();
  site.name = fs::path(site.path).filename().string();
  return site;
}

}  // namespace

std::vector<SiteFolder> SiteFolders::Scan(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) throw Error("cannot read the sites folder " + dir + ": " + ec.message());
  std::vector<SiteFolder> sites;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const auto& entry = *entries;
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || !entry.is_directory(ec)) continue;
    if (!fs::exists(entry.path() / "site.toml", ec)) continue;
    sites.push_back(Named(entry.path()));
  }
  if (ec) throw Error("cannot read the sites folder " + dir + ": " + ec.message());
  // Sorted by folder name, so the first-wins rules follow name order.
  std::sort(sites.begin(), sites.end(), [](const SiteFolder& a, const SiteFolder& b) { return a.name < b.name; });
  return sites;
}

// The list's own order is kept, with no sorting and no removal of duplicates.
std::vector<SiteFolder> SiteFolders::FromList(const std::string& listFile) {
  std::ifstream in(listFile);
  if (!in) throw Error("cannot read the site list " + listFile);
  const fs::path base = fs::absolute(listFile).parent_path();
  std::vector<SiteFolder> sites;
  std::string line;
  while (std::getline(in, line)) {
    const std::string folder(text::TrimWhitespace(line));
    if (folder.empty() || folder.starts_with('#')) continue;
    const fs::path path(folder);
    sites.push_back(Named(path.is_absolute() ? path : base / path));
  }
  // bad() signals a read error, not the normal end of the file.
  if (in.bad()) throw Error("cannot read the site list " + listFile);
  return sites;
}

// Earlier values are cleared first, so a failed read leaves no stale hosts or digest. A missing
// site.toml and a load error each end up in problem.
void SiteFolders::ReadConfig(SiteFolder& site) {
  std::error_code ec;
  site.configTime = fs::last_write_time(fs::path(site.path) / "site.toml", ec);
  site.hosts.clear();
  site.secretDigest.clear();
  site.problem.clear();
  if (ec) {
    site.problem = "no site.toml in " + site.path;
    return;
  }
  try {
    const auto config = host::SiteConfig::Load(site.path);
    site.hosts = config.hosts;
    site.secretDigest = DigestOf(config.cookieSecret);
  } catch (const Error& error) {
    site.problem = error.what();
  }
}

// emplace keeps the first site claiming a host. A site listing the same host twice is no conflict,
// and three claimants give two lines.
std::vector<std::string> SiteFolders::HostConflicts(const std::vector<SiteFolder>& sites) {
  std::unordered_map<std::string, const SiteFolder*> owners;
  std::vector<std::string> conflicts;
  for (const auto& site : sites) {
    for (const auto& host : site.hosts) {
      const auto [owner, added] = owners.emplace(host, &site);
      if (!added && owner->second != &site) {
        conflicts.push_back(host + " is claimed by both " + owner->second->path + " and " + site.path);
      }
    }
  }
  return conflicts;
}

// Sites without a secret are skipped. Each later site is reported against the first site holding
// that digest.
std::vector<std::string> SiteFolders::SharedSecrets(const std::vector<SiteFolder>& sites,
                                                   std::vector<const SiteFolder*>* refused) {
  std::unordered_map<std::string, const SiteFolder*> owners;
  std::vector<std::string> shared;
  for (const auto& site : sites) {
    if (site.secretDigest.empty()) continue;
    const auto [owner, added] = owners.emplace(site.secretDigest, &site);
    if (added) continue;
    shared.push_back(site.path + " shares its cookie secret with " + owner->second->path);
    if (refused) refused->push_back(&site);
  }
  return shared;
}

}  // namespace zefra::server
