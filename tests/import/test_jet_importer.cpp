/*
 * Tests the importer that copies tables read from a Jet file into a site database built with the
 * site schema. Each test describes a JetTable and gives in-memory rows, feeds them through a
 * RowSource made by From, and runs ImportTable inside a transaction. The fixture records every
 * progress callback as a table name and a row count. Stored values are then read back with SQL and
 * through the catalog.
 */
#include <gtest/gtest.h>

#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/catalog.h"
#include "import/jet_importer.h"
#include "tests/support/test_host.h"

using zefra::Date;
using zefra::Variant;
using zefra::import::JetColumn;
using zefra::import::JetImporter;
using zefra::import::JetTable;
using zefra::import::JetType;
using zefra::import::JetValue;

namespace {

using Rows = std::vector<std::vector<JetValue>>;

// The source keeps a reference to rows, so the vector must outlive every call of it. Each row goes
// out with its zero-based index.
JetImporter::RowSource From(const Rows& rows) {
  return [&rows](const auto& onRow) {
    for (std::size_t i = 0; i < rows.size(); ++i) onRow(static_cast<std::int64_t>(i), rows[i]);
  };
}

class JetImporterTest : public ::testing::Test {
 protected:
  // Every test starts from a new database file in its own temporary folder, with the full site
  // schema already created.
  void SetUp() override {
    site = zefra::host::Connection::Create((dir.path() / "site.db").string());
    zefra::CreateSiteSchema(*site);
  }
  zefra::testing::TempDir dir;
  zefra::host::ConnectionPtr site;
  std::vector<std::pair<std::string, std::int64_t>> progress;
  // Each progress report is appended, so a test can check the last table and row count after the
  // import.
  JetImporter Make() {
    return JetImporter(site, [this](const std::string& t, std::int64_t n) { progress.emplace_back(t, n); });
  }
};

// A table of an old site that the engine also creates: the rows land in the
// engine's columns whatever their letter case, ids kept, with the columns the
// engine lacks added.
TEST_F(JetImporterTest, FillsAKnownTableMatchingColumnsWithoutRegardToCase) {
  // The names differ in letter case from the engine's columns (newstitle, NEWSMEMO), and the
  // boolean marks ID as autonumber. The last string of a column must reach the catalog as its
  // description. The trailing field equals the number of rows given below.
  const JetTable news{"newslist",
                      {{"ID", JetType::kLong, 4, true, ""},
                       {"newstitle", JetType::kText, 200, false, "Title of the article"},
                       {"NEWSMEMO", JetType::kMemo, 0, false, ""},
                       {"NewsPhoto", JetType::kText, 200, false, ""},
                       {"IsDisplay", JetType::kBoolean, 0, false, ""},
                       {"NewsDate", JetType::kDate, 8, false, ""},
                       {"OldHits", JetType::kLong, 4, false, "Hits before the move"}},
                      2};
  // Row one pairs a null memo with empty photo text, and row two does the reverse, so null and
  // empty can be told apart after storage.
  const Rows rows{{{Variant(7)}, {Variant("First")}, {Variant::Null()}, {Variant("")}, {Variant(true)},
                   {Variant(Date::FromParts(2003, 5, 10, 11, 11, 11))}, {Variant(12)}},
                  {{Variant(42)}, {Variant("Second")}, {Variant("long text")}, {Variant::Null()}, {Variant(false)},
                   {Variant::Null()}, {Variant::Null()}}};
  auto importer = Make();
  site->RunInTransaction([&] { importer.ImportTable(news, From(rows)); });
  EXPECT_EQ(importer.tables(), 1);
  EXPECT_EQ(importer.rows(), 2);
  // Progress names the table as spelled in the Jet description, not in the engine's case.
  EXPECT_EQ(progress.back(), (std::pair<std::string, std::int64_t>{"newslist", 2}));

  auto value = [&](const char* sql) { return *site->QueryValue(sql); };
  EXPECT_EQ(value("SELECT NewsTitle FROM NewsList WHERE Id = 42").toText(), "Second");
  EXPECT_TRUE(value("SELECT NewsMemo FROM NewsList WHERE Id = 7").isNull());
  // Empty text stays Text instead of turning into null.
  EXPECT_EQ(value("SELECT NewsPhoto FROM NewsList WHERE Id = 7").type(), Variant::Type::Text);
  // Yes is -1, as the script host and the Jet file count it.
  EXPECT_EQ(value("SELECT IsDisplay FROM NewsList WHERE Id = 7").toInteger(), -1);
  EXPECT_EQ(value("SELECT IsDisplay FROM NewsList WHERE Id = 42").toInteger(), 0);
  EXPECT_EQ(value("SELECT NewsDate FROM NewsList WHERE Id = 7").toDate(), Date::FromParts(2003, 5, 10, 11, 11, 11));
  EXPECT_EQ(value("SELECT OldHits FROM NewsList WHERE Id = 7").toInteger(), 12);
  // New rows continue after the kept ids.
  site->Run("INSERT INTO NewsList (NewsTitle) VALUES ('Third')");
  // Ids 7 and 42 were kept, so the next automatic id is 42 + 1.
  EXPECT_EQ(site->lastInsertRowId(), 43);
  zefra::host::Catalog catalog(site);
  EXPECT_EQ(catalog.ColumnDescription("NewsList", "NewsTitle"), "Title of the article");
  EXPECT_EQ(catalog.ColumnDescription("NewsList", "OldHits"), "Hits before the move");
}

// The engine's own table keeps its key; an autonumber column of the old table
// that it lacks is added as a plain whole-number column holding the old values.
TEST_F(JetImporterTest, AnAutonumberColumnTheKnownTableLacksIsAddedAsIntegers) {
  const JetTable links{"FriendLink",
                       {{"SerialNo", JetType::kLong, 4, true, ""}, {"L_Text", JetType::kText, 100, false, ""}},
                       2};
  const Rows rows{{{Variant(7)}, {Variant("a")}}, {{Variant(3)}, {Variant("b")}}};
  ASSERT_TRUE(site->HasTable("FriendLink"));
  ASSERT_FALSE(site->HasColumn("FriendLink", "SerialNo"));
  auto importer = Make();
  site->RunInTransaction([&] { importer.ImportTable(links, From(rows)); });
  // Ordering by the engine's own ID shows that the rows went in in source order (7 before 3) and
  // that SerialNo holds integers, not text.
  EXPECT_EQ(site->QueryValue("SELECT group_concat(typeof(SerialNo) || ':' || SerialNo || ':' || L_Text, ' ') "
                             "FROM (SELECT * FROM FriendLink ORDER BY ID)")
                ->toText(),
            "integer:7:a integer:3:b");
  // The table's own ids go on as before; the added column is no key.
  site->Run("INSERT INTO FriendLink (L_Text, SerialNo) VALUES ('c', 7)");
  // A repeated SerialNo of 7 is accepted and still gets a new ID, which makes three distinct ids.
  EXPECT_EQ(site->QueryValue("SELECT count(DISTINCT ID) FROM FriendLink")->toInteger(), 3);
}

TEST_F(JetImporterTest, AFailingRowNamesTableAndRowAndLeavesNothing) {
  const JetTable board{"ns_Board", {{"Id", JetType::kLong, 4, true, ""}, {"BoardName", JetType::kText, 100, false, ""}},
                       3};
  // The third row repeats id 1. The error must give the table as spelled in the source and the
  // one-based row number 3, and the failed transaction leaves ns_Board empty, without even the two
  // rows that went in first.
  const Rows rows{{{Variant(1)}, {Variant("a")}}, {{Variant(2)}, {Variant("b")}}, {{Variant(1)}, {Variant("again")}}};
  auto importer = Make();
  try {
    site->RunInTransaction([&] { importer.ImportTable(board, From(rows)); });
    ADD_FAILURE() << "a repeated id was taken";
  } catch (const zefra::Error& e) {
    EXPECT_NE(std::string(e.what()).find("table \"ns_Board\" row 3: "), std::string::npos) << e.what();
  }
  EXPECT_EQ(site->QueryValue("SELECT COUNT(*) FROM ns_Board")->toInteger(), 0);
}

}  // namespace
