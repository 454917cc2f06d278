/*
 * Tests the `import` command in both of its forms. The first turns an old site folder, holding the
 * demo's files, extra files and a Jet fixture as its database, into a new site. The second adds a
 * Jet file's tables to a site that already exists. The tests check the resulting database, which
 * files are copied or left behind, and that the new site serves them. Bad input must give the
 * expected exit code and message and leave neither the new folder nor its ".init-tmp" folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/data/catalog.h"
#include "host/data/connection.h"
#include "server/site/site_server.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

// ZEFRA_SOURCE_DIR comes from the build and points at the source tree holding the fixtures.
std::string JetFixture(const std::string& name) {
  return std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/jet/" + name;
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// An old site folder in the demo's layout, its database being `database`.
fs::path MakeOldSite(const fs::path& root, const std::string& database) {
  // The demo site is the base; the files written after it are what the import test checks for in
  // the new site.
  fs::copy(std::string(ZEFRA_SOURCE_DIR) + "/demo/site", root, fs::copy_options::recursive);
  WriteFile(root / "Main" / "index.html", "<html>old template</html>");
  WriteFile(root / "html" / "about.html", "about");
  WriteFile(root / "ns_12" / "list.asp", "board page");
  // The explicit length keeps the three bytes exactly as written.
  WriteFile(root / "UploadFile" / "photo.jpg", std::string("\xff\xd8\xff", 3));
  fs::create_directories(root / "DataBase");
  // The fixture takes the name and place the import looks for: DataBase/#DataBase.mdb.
  fs::copy_file(JetFixture(database), root / "DataBase" / "#DataBase.mdb");
  // This file and the bak/ and .svn/ files below must not be copied into the new site.
  WriteFile(root / "DataBase" / "notes.txt", "kept with the database");
  WriteFile(root / "bak" / "old.zip", "backup");
  WriteFile(root / ".svn" / "entries", "tool files");
  return root;
}

// Reads the first value of the query's result as an integer.
std::int64_t Count(host::Connection& db, const std::string& sql) { return db.QueryValue(sql)->toInteger(); }

// Calls Handle directly with a built request, so no listening port or Start() is needed.
int Status(server::SiteServer& server, const std::string& path) {
  server::HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.rawPath = path;
  request.remoteAddress = "127.0.0.1";
  return server.Handle(request).status;
}

TEST(ImportCommand, MakesASiteFromAnOldSiteFolder) {
  testing::TempDir dir;
  const fs::path old = MakeOldSite(dir.path() / "old", "descriptions-jet4.mdb");
  const fs::path site = dir.path() / "new";
  const auto result = RunCommand({ZefraProgram(), "import", old.string(), site.string()});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  // Not a terminal: progress lines, then the summary.
  EXPECT_NE(result.out.find("table Users: 7 rows"), std::string::npos) << result.out;
  // The summary counts all 6 imported tables and their 39 rows.
  EXPECT_NE(result.out.find(": 6 tables, 39 rows, "), std::string::npos) << result.out;
  // A successful import leaves no temporary build folder next to the new site.
  EXPECT_FALSE(fs::exists(fs::path(site.string() + ".init-tmp")));

  auto db = std::make_shared<host::Connection>();
  db->Open((site / "database" / "site.db").string());
  // Table names with spaces and hyphens are kept and must be quoted in SQL.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) FROM \"Colors-Table Others\""), 7);
  EXPECT_EQ(db->QueryValue("SELECT \"UserName 1°\" FROM Users WHERE UserID = 7")->toText(), "aàeèéiìoòuù");
  // Dates come through as dates, not as text.
  EXPECT_EQ(db->QueryValue("SELECT UserBirthday FROM Users WHERE UserID = 1")->toDate(), Date::FromParts(2001, 5, 1));
  host::Catalog catalog(db);
  EXPECT_EQ(catalog.ColumnDescription("Users", "UserID"), "User ID (auto)");
  // The table name is looked up as "users" here and "Users" above, and both are expected to find
  // the same description.
  EXPECT_EQ(catalog.ColumnDescription("users", "UserCategory 3ò"), "A, B or C");
  // The engine's own tables are there as init makes them.
  EXPECT_TRUE(db->HasTable("NewsList"));

  for (const char* copied : {"main/index.html", "html/about.html", "ns_12/list.asp", "UploadFile/photo.jpg"}) {
    EXPECT_TRUE(fs::exists(site / copied)) << copied;
  }
  // The old capitalised Main folder must end up in the lower-case main/ folder.
  EXPECT_FALSE(fs::exists(site / "Main")) << "the old /Main/ lands in the new /main/";
  // Neither the old database file, its neighbour notes.txt, the DataBase folder, backups nor tool
  // folders are carried over.
  for (const char* left : {"database/#DataBase.mdb", "database/notes.txt", "DataBase", "bak/old.zip", ".svn"}) {
    EXPECT_FALSE(fs::exists(site / left)) << left;
  }
  server::HttpServerOptions options;
  options.port = 0;
  server::SiteServer server(site.string(), options);
  EXPECT_EQ(Status(server, "/main/index.html"), 200);
  EXPECT_EQ(Status(server, "/UploadFile/photo.jpg"), 200);
}

TEST(ImportCommand, AddsAJetFileToAnExistingSite) {
  testing::TempDir dir;
  const fs::path site = dir.path() / "site";
  ASSERT_EQ(RunCommand({ZefraProgram(), "init", site.string()}).exitCode, 0);
  // The second form takes the Jet file with --database and the existing site as the only folder.
  const auto result =
      RunCommand({ZefraProgram(), "import", "--database", JetFixture("types-jet4.mdb"), site.string()});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("imported 2 tables, 3 rows"), std::string::npos) << result.out;
  host::Connection db;
  db.Open((site / "database" / "site.db").string());
  EXPECT_EQ(db.QueryValue("SELECT ShortTextField FROM Table1 WHERE ID = 2")->toText(), "普林斯顿大学");
  EXPECT_EQ(db.QueryValue("SELECT CurrencyField FROM Table1 WHERE ID = 1")->toDouble(), 6.23);
  // An empty memo and a missing one stay distinct: one is '' and the other is NULL.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM Table1 WHERE PlainTextMemo = '' AND RichTextMemo IS NULL"), 1);
  // The OLE object keeps all of its 121036 bytes.
  EXPECT_EQ(Count(db, "SELECT length(CAST(OLEObject AS BLOB)) FROM Table1 WHERE ID = 1"), 121036);
}

TEST(ImportCommand, RefusesBadInputAndLeavesNothingBehind) {
  testing::TempDir dir;
  const fs::path site = dir.path() / "new";
  const fs::path noDatabase = dir.path() / "empty";
  fs::create_directories(noDatabase);
  const fs::path broken = dir.path() / "broken";
  WriteFile(broken / "database" / "#DataBase.mdb", "not a database at all");
  std::ifstream whole(JetFixture("types-jet4.mdb"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
  // Cut inside the definition of its second table.
  const fs::path cut = dir.path() / "cut";
  // Keeps only the first 200000 bytes of the fixture.
  WriteFile(cut / "database" / "#DataBase.mdb", bytes.substr(0, 200000));
  // A page of the first row's OLE object wiped: the file opens, and the
  // reading fails once the new site is under way.
  const fs::path wiped = dir.path() / "wiped";
  std::string damaged = bytes;
  // Zeroes the 4096 bytes starting at offset 39 * 4096 = 159744, leaving the file's length
  // unchanged.
  damaged.replace(39 * 4096, 4096, 4096, '\0');
  WriteFile(wiped / "database" / "#DataBase.mdb", damaged);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Only the wiped file gives exit code 1, because it fails after the new site has been started.
  // All the others are refused with code 2 before that.
  const Case cases[] = {
      {{"import"}, 2, "folders is required"},
      {{"import", noDatabase.string()}, 2, "give the old site folder and the new site folder"},
      {{"import", noDatabase.string(), site.string()}, 2, "no site database (database/#DataBase.mdb)"},
      {{"import", (dir.path() / "nothing").string(), site.string()}, 2, "is not a folder"},
      {{"import", broken.string(), site.string()}, 2, "#DataBase.mdb: not a Jet database"},
      {{"import", cut.string(), site.string()}, 2, "table \"Table2\" cannot be read"},
      {{"import", wiped.string(), site.string()}, 1, "table \"Table1\" row 1: column \"OLEObject\""},
      {{"import", "--database", JetFixture("types-jet4.mdb"), noDatabase.string()}, 2, "no site at"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{ZefraProgram()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = RunCommand(argv);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // Whichever way a case fails, neither the new site nor its temporary folder may remain.
    EXPECT_FALSE(fs::exists(site));
    EXPECT_FALSE(fs::exists(fs::path(site.string() + ".init-tmp")));
  }
}

TEST(ImportCommand, HelpNamesBothForms) {
  const auto result = RunCommand({ZefraProgram(), "import", "--help"});
  EXPECT_EQ(result.exitCode, 0);
  // Help must name both forms: the two folders and --database.
  EXPECT_NE(result.out.find("OLD_SITE NEW_SITE"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("--database"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace zefra
