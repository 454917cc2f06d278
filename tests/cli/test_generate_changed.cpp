#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/text.h"
#include "server/site/site_server.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

host::ConnectionPtr Open(const fs::path& root) {
  auto db = std::make_shared<host::Connection>();
  db->Open((root / "database" / "site.db").string());
  return db;
}

// Every view and download count of the site, as one text.
std::string Counts(const fs::path& root) {
  auto db = Open(root);
  std::vector<std::string> tables;
  for (auto rs = db->Execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"); !rs->EOF_();
       rs->MoveNext()) {
    tables.push_back(rs->Field(0).toText());
  }
  std::string counts;
  for (const auto& table : tables) {
    for (auto rs = db->Execute("SELECT * FROM \"" + table + "\""); !rs->EOF_(); rs->MoveNext()) {
      for (int i = 0; i < rs->FieldCount(); ++i) {
        const std::string name = rs->FieldName(i);
        if (EqualsNoCase(name, "click") || EqualsNoCase(name, "ProClk")) {
          counts += table + "." + name + "=" + rs->Field(i).toText() + "\n";
        }
      }
    }
  }
  return counts;
}

// The pages the last generation wrote: file path to the address it was made from.
std::map<std::string, std::string> GeneratedPages(const fs::path& root) {
  std::map<std::string, std::string> pages;
  auto db = Open(root);
  for (auto rs = db->Execute("SELECT FilePath, Target FROM GeneratedPages"); !rs->EOF_(); rs->MoveNext()) {
    pages[rs->Field(0).toText()] = rs->Field(1).toText();
  }
  return pages;
}

// Each generated file of the site (its pages' folders' default.html, l_*.html and c_*.html) by its site path, with its inode: a file written
// again is renamed into place, so its inode changes.
std::map<std::string, ino_t> Files(const fs::path& root) {
  std::map<std::string, ino_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "main")) {
    const std::string name = entry.path().filename().string();
    const bool generated = entry.path().parent_path().parent_path().filename() == "Page" &&
                           (name == "default.html" || ((name.starts_with("l_") || name.starts_with("c_")) &&
                                                       entry.path().extension() == ".html"));
    if (!generated) continue;
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    files["/" + entry.path().lexically_relative(root).generic_string()] = st.st_ino;
  }
  return files;
}

std::set<std::string> Rewritten(const std::map<std::string, ino_t>& before, const std::map<std::string, ino_t>& after) {
  std::set<std::string> rewritten;
  for (const auto& [path, inode] : after) {
    const auto was = before.find(path);
    if (was == before.end() || was->second != inode) rewritten.insert(path);
  }
  return rewritten;
}

std::string SiteFile(const fs::path& root, const std::string& sitePath) {
  return text::ReadFileBytes((root / sitePath.substr(1)).string());
}

// A paged list names its form with a random number ("searchform_37") on every render.
std::string WithoutRandomNames(const std::string& page) {
  static const std::regex formName("searchform_[0-9]+");
  return std::regex_replace(page, formName, "searchform_N");
}

// Equal pages, random form names aside; else where they part.
::testing::AssertionResult SamePage(const std::string& a, const std::string& b) {
  const std::string x = WithoutRandomNames(a), y = WithoutRandomNames(b);
  if (x == y) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure() << "the pages part at byte " << at << ":\n" << x.substr(from, 200) << "\n---\n"
                                       << y.substr(from, 200);
}

// The generated files of `root` are those a whole run makes of the site as it now is.
void ExpectSameAsAWholeRun(const fs::path& root, const fs::path& copy) {
  fs::remove_all(copy);
  fs::copy(root, copy, fs::copy_options::recursive);
  const auto whole = RunCommand({ZefraProgram(), "generate", copy.string()});
  ASSERT_EQ(whole.exitCode, 0) << whole.out << whole.err;
  const auto ours = Files(root);
  const auto theirs = Files(copy);
  ASSERT_EQ(ours.size(), theirs.size());
  for (const auto& [path, inode] : theirs) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(ours.contains(path));
    EXPECT_TRUE(SamePage(SiteFile(root, path), SiteFile(copy, path)));
  }
}

struct Generated {
  testing::TempDir dir;
  fs::path root = dir.path() / "demo";
  Generated() {
    EXPECT_EQ(RunCommand({ZefraProgram(), "init", root.string(), "--demo"}).exitCode, 0);
  }
  testing::CommandResult Generate(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{ZefraProgram(), "generate", root.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunCommand(argv);
  }
};

// Every file holds the bytes a visitor of its dynamic address is served, and making them counted nothing.
TEST(GeneratedPages, AreWhatAVisitorIsServedAndCountNoView) {
  Generated site;
  const std::string counts = Counts(site.root);
  const auto run = site.Generate();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Counts(site.root), counts);

  const auto pages = GeneratedPages(site.root);
  EXPECT_GT(pages.size(), 50u);
  server::HttpServerOptions options;
  options.port = 0;
  server::SiteServer served(site.root.string(), options);
  served.Start();
  for (const auto& [file, target] : pages) {
    SCOPED_TRACE(file + " from " + target);
    const auto live = testing::HttpGet(served.port(), target);
    EXPECT_EQ(live.status, 200);
    EXPECT_TRUE(SamePage(SiteFile(site.root, file), live.body + "\r\n"));
  }
  served.Stop();
}

// After one article is edited, only the pages that show it are written again; a removed article's page
// is deleted; a template edit makes every page of that template again. Each time the site's files are
// those a whole run makes.
TEST(GeneratedPages, ChangedRunMakesOnlyWhatChanged) {
  Generated site;
  ASSERT_EQ(site.Generate().exitCode, 0);
  auto files = Files(site.root);
  const std::size_t total = files.size();

  auto again = site.Generate({"--changed"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("0 of " + std::to_string(total) + " pages changed, 0 removed"), std::string::npos)
      << again.out;
  EXPECT_TRUE(Rewritten(files, Files(site.root)).empty());

  // The article in the middle of the demo's news.
  auto db = Open(site.root);
  const std::string table = db->QueryValue("SELECT name FROM sqlite_master WHERE name LIKE 'NewsList_%' "
                                           "AND type = 'table' ORDER BY name LIMIT 1")->toText();
  const auto count = db->QueryValue("SELECT count(*) FROM " + table)->toInteger();
  const std::string newsId =
      db->QueryValue("SELECT NewsId FROM " + table + " ORDER BY Id LIMIT 1 OFFSET " + std::to_string(count / 2))
          ->toText();
  std::string articlePage;
  for (const auto& [file, target] : GeneratedPages(site.root)) {
    if (target.ends_with("NewsId=" + newsId)) articlePage = file;
  }
  ASSERT_FALSE(articlePage.empty());
  db->Execute("UPDATE " + table + " SET NewsTitle = '改过的新闻标题' WHERE NewsId = ?", {Variant(newsId)});
  db->Execute("UPDATE " + table + " SET click = click + 7");  // visitors' views change no page

  files = Files(site.root);
  const auto edited = site.Generate({"--changed"});
  ASSERT_EQ(edited.exitCode, 0) << edited.out << edited.err;
  const auto rewritten = Rewritten(files, Files(site.root));
  EXPECT_TRUE(rewritten.contains(articlePage));
  EXPECT_GE(rewritten.size(), 3u) << "the article and its two neighbours";
  EXPECT_LT(rewritten.size(), total / 4);
  EXPECT_NE(text::FromCp936(SiteFile(site.root, articlePage)).find("改过的新闻标题"), std::string::npos);
  ExpectSameAsAWholeRun(site.root, site.dir.path() / "whole-1");

  db->Execute("DELETE FROM " + table + " WHERE NewsId = ?", {Variant(newsId)});
  db->Execute("DELETE FROM NewsList WHERE NewsId = ?", {Variant(newsId)});
  const auto removed = site.Generate({"--changed"});
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_NE(removed.out.find(", 1 removed"), std::string::npos) << removed.out;
  EXPECT_FALSE(fs::exists(site.root / articlePage.substr(1)));
  ExpectSameAsAWholeRun(site.root, site.dir.path() / "whole-2");

  // The news detail pages' template, with a mark added.
  std::string pageTemplate;
  std::set<std::string> ofTemplate;
  for (auto rs = db->Execute("SELECT FilePath, PageTemplate FROM GeneratedPages WHERE Target LIKE '%NewsDetail.asp%'");
       !rs->EOF_(); rs->MoveNext()) {
    ofTemplate.insert(rs->Field(0).toText());
    pageTemplate = rs->Field(1).toText();
  }
  ASSERT_FALSE(pageTemplate.empty());
  std::ofstream(site.root / pageTemplate.substr(1), std::ios::app) << "<!-- template changed -->\n";
  files = Files(site.root);
  const auto retemplated = site.Generate({"--changed"});
  ASSERT_EQ(retemplated.exitCode, 0) << retemplated.out << retemplated.err;
  EXPECT_EQ(Rewritten(files, Files(site.root)), ofTemplate);
  for (const auto& file : ofTemplate) {
    EXPECT_NE(SiteFile(site.root, file).find("<!-- template changed -->"), std::string::npos) << file;
  }
}

// A tag that shows alike on every page (the friend links) is made once a run and its output reused on the
// other pages: an edit of what it shows still makes every page that shows it again.
TEST(GeneratedPages, ChangedRunRemakesEveryPageThatReusedAnEditedTag) {
  Generated site;
  ASSERT_EQ(site.Generate().exitCode, 0);
  const auto files = Files(site.root);
  const std::string shown = text::ToCp936("改过的友情链接");
  auto db = Open(site.root);
  db->Execute("UPDATE FriendLink SET L_Text = ? WHERE ID = (SELECT min(ID) FROM FriendLink)",
              {Variant(text::FromCp936(shown))});

  const auto edited = site.Generate({"--changed"});
  ASSERT_EQ(edited.exitCode, 0) << edited.out << edited.err;
  const auto rewritten = Rewritten(files, Files(site.root));
  std::set<std::string> showing;
  for (const auto& [path, inode] : Files(site.root)) {
    if (SiteFile(site.root, path).find(shown) != std::string::npos) showing.insert(path);
  }
  EXPECT_GT(showing.size(), 10u);
  for (const auto& path : showing) EXPECT_TRUE(rewritten.contains(path)) << path;
  ExpectSameAsAWholeRun(site.root, site.dir.path() / "whole");
}

// Over HTTP, pages are saved only from a server of this site (one holding its secret), and a server
// that is one counts no view for them and keeps no session.
TEST(GeneratedPages, OverHttpComeOnlyFromAServerOfTheSite) {
  Generated site;
  Generated other;
  server::HttpServerOptions options;
  options.port = 0;
  server::SiteServer otherServer(other.root.string(), options);
  otherServer.Start();
  const auto refused = site.Generate({"--url", "http://127.0.0.1:" + std::to_string(otherServer.port())});
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_TRUE(Files(site.root).empty());
  otherServer.Stop();

  const std::string counts = Counts(site.root);
  server::SiteServer ownServer(site.root.string(), options);
  ownServer.Start();
  const auto run = site.Generate({"--url", "http://127.0.0.1:" + std::to_string(ownServer.port())});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_GT(Files(site.root).size(), 50u);
  EXPECT_TRUE(ownServer.FlushViews());
  EXPECT_EQ(Counts(site.root), counts);
  EXPECT_EQ(ownServer.sessionCount(), 0u);
  ownServer.Stop();
}

}  // namespace
}  // namespace zefra
