#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/site_config.h"
#include "host/text.h"
#include "tests/support/http_probe.h"
#include "tests/support/postgres_server.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::CommandResult;
using zefra::testing::HttpGet;
using zefra::testing::RunCommand;
using zefra::testing::ServeProcess;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

using host::ColumnKind;
using host::TableSpec;

host::ConnectionPtr OpenDatabase(const std::string& address) {
  auto db = std::make_shared<host::Connection>();
  db->Open(address);
  return db;
}

// Every row of a table as text, each value with its kind, read through the
// engine's own record sets (not the copier's code): in id order, or sorted.
std::vector<std::string> Dump(const host::ConnectionPtr& db, const TableSpec& table) {
  std::string idColumn;
  for (const auto& column : table.columns) {
    if (column.kind == ColumnKind::kRowId) idColumn = column.name;
  }
  auto rows = std::make_shared<host::Recordset>();
  rows->Open("SELECT * FROM " + table.name + (idColumn.empty() ? "" : " ORDER BY " + idColumn), db);
  std::vector<std::string> dump;
  for (; !rows->EOF_(); rows->MoveNext()) {
    std::string row;
    for (const auto& column : table.columns) {
      const Variant value = rows->Field(column.name);
      row += value.isNull() ? std::string("null")
             : value.type() == Variant::Type::Date ? "date " + FormatDateIso(value.toDate())
             : value.isNumber() ? "number " + value.toText()
                                : "text " + value.toText();
      row += " | ";
    }
    dump.push_back(std::move(row));
  }
  rows->Close();
  if (idColumn.empty()) std::sort(dump.begin(), dump.end());
  return dump;
}

// A schema as text with the names in lower case: PostgreSQL keeps them so.
std::string Describe(std::vector<TableSpec> tables) {
  std::ostringstream out;
  for (auto& table : tables) {
    std::sort(table.indexed.begin(), table.indexed.end(),
              [](const std::string& a, const std::string& b) { return ToLowerAscii(a) < ToLowerAscii(b); });
    out << table.name << ":";
    for (const auto& column : table.columns) {
      out << " " << column.name << "/" << static_cast<int>(column.kind) << "/" << column.fallback;
    }
    out << " key";
    for (const auto& column : table.primaryKey) out << " " << column;
    out << " indexes";
    for (const auto& columns : table.indexed) out << " (" << columns << ")";
    out << "\n";
  }
  return ToLowerAscii(out.str());
}

class DbCopyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* server = testing::PostgresServer::Shared();
    if (!server) GTEST_SKIP() << testing::PostgresServer::whyMissing();
    root_ = dir_.path() / "demo";
    testing::MakeDemoSite(root_);
    address_ = server->NewDatabase();
  }

  CommandResult Copy(const std::vector<std::string>& options) {
    std::vector<std::string> argv{ZefraProgram(), "db", "copy", root_.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunCommand(argv);
  }

  std::string database() const { return (root_ / "database" / "site.db").string(); }

  std::string NewsBoard() {
    return OpenDatabase(database())->QueryValue("SELECT BoardId FROM Board WHERE BoardType = 'NewsInfo'")->toText();
  }

  testing::TempDir dir_;
  fs::path root_;
  std::string address_;
};

TEST_F(DbCopyCommand, CopiesTheDemoToPostgresqlAndBackWithEveryRowEqual) {
  const std::string board = NewsBoard();
  const std::string news = "NewsList" + board;
  const std::string first = " WHERE Id = (SELECT min(Id) FROM " + news + ")";
  OpenDatabase(database())->Run("UPDATE " + news + " SET NewsPhoto = NULL" + first);
  const auto to = Copy({"--to", address_});
  ASSERT_EQ(to.exitCode, 0) << to.out << to.err;
  EXPECT_NE(to.out.find("copying: 1/"), std::string::npos) << to.out;
  EXPECT_NE(to.out.find("checking: 1/"), std::string::npos) << to.out;
  EXPECT_NE(to.out.find(" rows copied to " + address_ + " and checked row by row\n"), std::string::npos) << to.out;

  const fs::path original = dir_.path() / "original.db";
  fs::copy_file(database(), original);
  auto sqlite = OpenDatabase(original.string());
  auto postgres = OpenDatabase(address_);
  const auto tables = sqlite->driver().Tables();
  ASSERT_GT(tables.size(), 20u);
  EXPECT_EQ(Describe(postgres->driver().Tables()), Describe(tables));
  for (const auto& table : tables) EXPECT_EQ(Dump(postgres, table), Dump(sqlite, table)) << table.name;

  // What the dumps hold: Chinese text, dates, nulls and ids as they were.
  const std::string title = sqlite->QueryValue("SELECT NewsTitle FROM " + news + first)->toText();
  EXPECT_NE(title.find("\xE7"), std::string::npos) << title;  // a CJK character's first UTF-8 byte
  EXPECT_EQ(postgres->QueryValue("SELECT NewsTitle FROM " + news + first)->toText(), title);
  const std::string dated = "SELECT NewsDate FROM " + news + " ORDER BY Id";
  EXPECT_EQ(postgres->QueryValue(dated)->type(), Variant::Type::Date);
  EXPECT_EQ(FormatDateIso(postgres->QueryValue(dated)->toDate()), FormatDateIso(sqlite->QueryValue(dated)->toDate()));
  EXPECT_TRUE(postgres->QueryValue("SELECT NewsPhoto FROM " + news + first)->isNull());

  // Back into the site's SQLite file: refused while one is there, then replaced.
  const auto refused = Copy({"--from", address_});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.err, "zefra: " + database() + " exists: add --replace to replace it\n");
  const auto back = Copy({"--from", address_, "--replace"});
  ASSERT_EQ(back.exitCode, 0) << back.out << back.err;
  EXPECT_NE(back.out.find(" rows copied to " + database() + " and checked row by row\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(database() + ".copying"));
  auto copiedBack = OpenDatabase(database());
  EXPECT_EQ(Describe(copiedBack->driver().Tables()), Describe(tables));
  for (const auto& table : tables) EXPECT_EQ(Dump(copiedBack, table), Dump(sqlite, table)) << table.name;

  // New rows get new ids on both sides.
  const std::int64_t highest = sqlite->QueryValue("SELECT max(Id) FROM " + news)->toInteger();
  for (const auto& db : {postgres, copiedBack}) {
    db->Run("INSERT INTO " + news + " (NewsTitle) VALUES (?)", {Variant("新的")});
    EXPECT_EQ(db->lastInsertRowId(), highest + 1);
  }
}

TEST_F(DbCopyCommand, ServesThePostgresqlCopyWithTheSameNewsTitles) {
  const std::string board = NewsBoard();
  std::vector<std::string> titles;
  auto rows = std::make_shared<host::Recordset>();
  rows->Open("SELECT NewsTitle FROM NewsList" + board, OpenDatabase(database()));
  for (; !rows->EOF_(); rows->MoveNext()) titles.push_back(rows->Field("NewsTitle").toText());
  rows->Close();
  // The titles a page shows, in the order the page shows them.
  auto shown = [&titles](const std::string& page) {
    const std::string html = text::FromCp936(page);
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& title : titles) {
      if (auto at = html.find(title); at != std::string::npos) found.emplace_back(at, title);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> inOrder;
    for (auto& [at, title] : found) inOrder.push_back(std::move(title));
    return inOrder;
  };
  std::vector<std::string> home, list;
  {
    ServeProcess server(ZefraProgram(), root_.string());
    auto homePage = HttpGet(server.port(), "/");
    auto listPage = HttpGet(server.port(), "/" + board + "/");
    ASSERT_EQ(homePage.status, 200);
    ASSERT_EQ(listPage.status, 200);
    home = shown(homePage.body);
    list = shown(listPage.body);
  }
  ASSERT_FALSE(list.empty());

  const auto copy = Copy({"--to", address_, "--switch"});
  ASSERT_EQ(copy.exitCode, 0) << copy.out << copy.err;
  EXPECT_NE(copy.out.find("site.toml now names " + address_ + "\n"), std::string::npos) << copy.out;
  const auto config = host::SiteConfig::Load(root_.string());
  EXPECT_EQ(config.databaseDriver, "postgresql");
  EXPECT_EQ(config.databaseUrl, address_);
  // Served from PostgreSQL alone.
  fs::rename(database(), database() + ".aside");
  ServeProcess server(ZefraProgram(), root_.string());
  auto homePage = HttpGet(server.port(), "/");
  auto listPage = HttpGet(server.port(), "/" + board + "/");
  ASSERT_EQ(homePage.status, 200);
  ASSERT_EQ(listPage.status, 200);
  EXPECT_EQ(shown(homePage.body), home);
  EXPECT_EQ(shown(listPage.body), list);
}

TEST_F(DbCopyCommand, RefusesBadInputAndLeavesTheTargetAsItWas) {
  ASSERT_EQ(Copy({"--to", address_}).exitCode, 0);
  auto postgres = OpenDatabase(address_);
  postgres->Run("DELETE FROM SysInfo");
  // A password in the address is masked wherever the address is shown.
  std::string withPassword = address_;
  withPassword.replace(withPassword.find("zefra@"), 6, "zefra:s3cret@");
  std::string masked = address_;
  masked.replace(masked.find("zefra@"), 6, "zefra:***@");
  struct Case {
    std::vector<std::string> options;
    std::string message;  // the whole message, or its start when it ends with "..."
  } cases[] = {
      {{"--to", withPassword},
       "zefra: " + masked + " already holds tables of the site (Board, SysInfo, SiteMod, ...): add --replace to "
                            "replace them\n"},
      {{"--to", "mysql://zefra:s3cret@localhost/site"},
       "zefra: --to needs a PostgreSQL address, postgresql://user:password@host:port/name\n"},
      {{"--from", "postgresql://zefra:s3cret@127.0.0.1:1/site", "--replace"}, "zefra: cannot open the database of --from: ..."},
      {{}, "zefra: give either --to postgresql://... or --from postgresql://...\n"},
      {{"--to", address_, "--from", address_}, "zefra: give either --to postgresql://... or --from postgresql://...\n"},
  };
  for (const auto& c : cases) {
    const auto result = Copy(c.options);
    EXPECT_EQ(result.exitCode, 2) << c.message;
    if (c.message.ends_with("...")) {
      EXPECT_TRUE(result.err.starts_with(c.message.substr(0, c.message.size() - 3))) << result.err;
    } else {
      EXPECT_EQ(result.err, c.message);
    }
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
  }
  const auto unknown = RunCommand({ZefraProgram(), "db", "copy", (dir_.path() / "none").string(), "--to", address_});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "zefra: no site folder at " + (dir_.path() / "none").string() + "\n");
  EXPECT_FALSE(postgres->QueryValue("SELECT 1 FROM SysInfo").has_value());

  // A value PostgreSQL cannot take fails the copy part-way: nothing of it stays.
  OpenDatabase(database())->Run("UPDATE Board SET ProRanked = 'not a number'");
  const auto failed = Copy({"--to", address_, "--replace"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_TRUE(failed.err.starts_with("zefra: ")) << failed.err;
  EXPECT_FALSE(postgres->QueryValue("SELECT 1 FROM SysInfo").has_value());
}

}  // namespace
}  // namespace zefra
