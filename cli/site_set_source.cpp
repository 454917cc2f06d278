/*
 * Turns the set named on the command line into an absolute path for display, its loaded sites and
 * the activity file the server keeps for it. Whenever listFile is non-empty, every method uses it
 * in place of the folder.
 */
#include "cli/site_set_source.h"

#include <filesystem>

#include "cli/usage_error.h"
#include "server/sites/site_activity.h"

namespace fs = std::filesystem;

namespace zefra::cli {

std::string SiteSetSource::shown() const {
  return fs::absolute(isList() ? listFile : folder).lexically_normal().string();
}

std::vector<server::SiteFolder> SiteSetSource::Load() const {
  std::vector<server::SiteFolder> sites;
  try {
    sites = isList() ? server::SiteFolders::FromList(listFile) : server::SiteFolders::Scan(folder);
  } catch (const Error& e) {
    // A set that cannot be read comes from what the user named, so the error is reported as bad
    // command-line input.
    throw UsageError(e.what());
  }
  for (auto& site : sites) server::SiteFolders::ReadConfig(site);
  return sites;
}

std::string SiteSetSource::activityFile() const {
  return server::SiteActivity::FileOf(isList() ? listFile : folder, isList());
}

}  // namespace zefra::cli
