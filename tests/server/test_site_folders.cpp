#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/sites/site_activity.h"
#include "server/sites/site_folders.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::server::SiteActivity;
using zefra::server::SiteFolder;
using zefra::server::SiteFolders;

namespace {

void MakeSite(const fs::path& folder, const std::string& hosts, const std::string& secret = {}) {
  fs::create_directories(folder);
  std::ofstream(folder / "site.toml") << "[site]\nhosts = " << hosts << "\n[security]\ncookie_secret = '" << secret
                                      << "'\n";
}

std::vector<std::string> Names(const std::vector<SiteFolder>& sites) {
  std::vector<std::string> names;
  for (const auto& site : sites) names.push_back(site.name);
  return names;
}

}  // namespace

// A set's sites are the folders holding a site.toml, in name order; hidden folders and plain
// folders are not sites; a list names folders relative to itself, with comments and blank lines.
TEST(SiteFolders, ASetIsItsSiteFoldersOrItsList) {
  zefra::testing::TempDir dir;
  MakeSite(dir.path() / "b-shop", "[\"shop.example\"]");
  MakeSite(dir.path() / "a-news", "[\"News.Example\", \"www.news.example\"]");
  MakeSite(dir.path() / ".trash", "[\"old.example\"]");
  fs::create_directories(dir.path() / "not-a-site");
  std::ofstream(dir.path() / "notes.txt") << "x";

  auto sites = SiteFolders::Scan(dir.path().string());
  EXPECT_EQ(Names(sites), (std::vector<std::string>{"a-news", "b-shop"}));
  EXPECT_EQ(sites[0].path, (dir.path() / "a-news").string());
  for (auto& site : sites) SiteFolders::ReadConfig(site);
  EXPECT_EQ(sites[0].hosts, (std::vector<std::string>{"news.example", "www.news.example"}));
  EXPECT_TRUE(sites[0].problem.empty());

  std::ofstream(dir.path() / "sites.list") << "# the shops\n\n  b-shop  \n" << (dir.path() / "a-news").string() << "\n";
  EXPECT_EQ(Names(SiteFolders::FromList((dir.path() / "sites.list").string())),
            (std::vector<std::string>{"b-shop", "a-news"}));
  EXPECT_THROW(SiteFolders::Scan((dir.path() / "missing").string()), zefra::Error);
  EXPECT_THROW(SiteFolders::FromList((dir.path() / "missing.list").string()), zefra::Error);
}

// A site whose site.toml cannot be read says why and claims no host; a host claimed twice is
// reported and stays with the first site; a cookie secret used twice refuses the later site.
TEST(SiteFolders, ProblemsAndHostsOrSecretsClaimedTwiceAreReported) {
  zefra::testing::TempDir dir;
  MakeSite(dir.path() / "a", "[\"shared.example\", \"a.example\"]", "0123abcd");
  MakeSite(dir.path() / "b", "[\"SHARED.example\"]", "4567ef01");
  MakeSite(dir.path() / "c", "[\"bad host\"]");
  MakeSite(dir.path() / "d", "[\"d.example\"]", "0123abcd");
  auto sites = SiteFolders::Scan(dir.path().string());
  for (auto& site : sites) SiteFolders::ReadConfig(site);
  EXPECT_NE(sites[2].problem.find("site.hosts"), std::string::npos) << sites[2].problem;
  EXPECT_TRUE(sites[2].hosts.empty());
  const auto conflicts = SiteFolders::HostConflicts(sites);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0], "shared.example is claimed by both " + sites[0].path + " and " + sites[1].path);
  std::vector<const SiteFolder*> refused;
  const auto shared = SiteFolders::SharedSecrets(sites, &refused);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0], sites[3].path + " shares its cookie secret with " + sites[0].path);
  EXPECT_EQ(refused, (std::vector<const SiteFolder*>{&sites[3]}));
  EXPECT_EQ(sites[0].secretDigest.find("0123abcd"), std::string::npos) << "never the secret itself";
}

// The last requests survive a round trip through their file; a damaged line is skipped, not fatal.
TEST(SiteActivity, LastRequestsAreSavedAndLoaded) {
  zefra::testing::TempDir dir;
  const std::string file = SiteActivity::FileOf(dir.path().string(), false);
  EXPECT_EQ(file, (dir.path() / ".zefra-last-requests").string());
  EXPECT_EQ(SiteActivity::FileOf((dir.path() / "sites.list").string(), true),
            (dir.path() / "sites.list.last-requests").string());
  EXPECT_TRUE(SiteActivity::Load(file).empty());
  const SiteActivity::LastRequests saved{{"/srv/sites/a", 1765700000}, {"/srv/sites/b c", 1765700100}};
  SiteActivity::Save(file, saved);
  EXPECT_EQ(SiteActivity::Load(file), saved);
  std::ofstream(file, std::ios::app) << "garbage\n12x\t/srv/x\n\t/srv/y\n5\t\n";
  EXPECT_EQ(SiteActivity::Load(file), saved);
}
