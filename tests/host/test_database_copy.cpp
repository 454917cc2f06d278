/*
 * Tests that DatabaseCopy rebuilds every source table in the target, with its columns, defaults,
 * indexes, primary key and rows, reports each step through a progress callback, and then checks
 * the copy against the source. The fixture builds a fresh two-table source and an empty target in
 * a folder of its own. The difference cases change the source from inside the callback, after a
 * table is copied but before it is checked, so the check must find the change, throw Error and
 * leave the target with no tables and no open transaction. A last test expects the constructor to
 * refuse a table whose name holds SQL, and a BLOB column.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/core/error.h"
#include "host/data/database_copy.h"
#include "host/data/driver_connection.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::host {
namespace {

// Two SQLite files: the copy works between any two drivers, and the check's
// findings do not depend on the engine.
class DatabaseCopyTest : public ::testing::Test {
 protected:
  // Folder "0" is the default pair; the difference test makes "1", "2" and so on, so every case
  // starts from untouched files.
  void SetUp() override { Make("0"); }

  // A source with two tables and an empty target, in the folder `name`.
  void Make(const std::string& name) {
    fs::create_directory(dir_.path() / name);
    // Each call replaces source_ and target_, so the connections from an earlier Make are
    // destroyed here.
    source_ = DriverConnection::Open((dir_.path() / name / "source.db").string(), true);
    target_ = DriverConnection::Open((dir_.path() / name / "target.db").string(), true);
    // News has a row id, text and integer defaults, and two indexes, one of them over two columns
    // with a descending part.
    source_->CreateTable(TableSpec("News",
                                   {{"Id", ColumnKind::kRowId, {}},
                                    {"Title", ColumnKind::kText, "无题"},
                                    {"Shown", ColumnKind::kDate, {}},
                                    {"Clicks", ColumnKind::kInteger, "7"}},
                                   {"Title", "Clicks, Id DESC"}));
    // Labels has no index and a two-column primary key; Made is a stamp column that every inserted
    // row leaves null.
    source_->CreateTable(TableSpec("Labels",
                                   {{"TableName", ColumnKind::kText, {}},
                                    {"ColumnName", ColumnKind::kText, {}},
                                    {"Label", ColumnKind::kText, {}},
                                    {"Price", ColumnKind::kNumber, {}},
                                    {"Made", ColumnKind::kStamp, {}}},
                                   {}, {"TableName", "ColumnName"}));
    // News keeps Ids 3 and 9, so the target's next row id must be 10; one Labels row has a null
    // Label and an integer Price.
    source_->ExecuteScript(
        "INSERT INTO News (Id, Title, Shown, Clicks) VALUES (3, 'a', '2009-01-02 03:04:05', 1), (9, '中文', NULL, 2);"
        "INSERT INTO Labels (TableName, ColumnName, Label, Price) VALUES ('News', 'b', '乙', 2.5), "
        "('News', 'a', NULL, 3)");
  }

  // Changes the source while the copy runs, once `table` is copied.
  DatabaseCopy::Progress ChangeAfter(std::string table, std::string sql) {
    // The arguments are the step, the count done, the total, the table and its rows; only the
    // "copying" report for `table` runs the change.
    return [this, table, sql](std::string_view step, std::size_t, std::size_t, std::string_view done, std::int64_t) {
      if (step == "copying" && done == table) source_->ExecuteScript(sql);
    };
  }

  testing::TempDir dir_;
  std::unique_ptr<DriverConnection> source_;
  std::unique_ptr<DriverConnection> target_;
};

TEST_F(DatabaseCopyTest, CopiesTablesKeysIndexesAndRows) {
  DatabaseCopy copy(*source_, *target_);
  // Before Run, the target holds none of the source's tables.
  EXPECT_TRUE(copy.TablesInTarget().empty());
  std::vector<std::string> steps;
  const auto totals = copy.Run([&steps](std::string_view step, std::size_t done, std::size_t total,
                                        std::string_view table, std::int64_t rows) {
    steps.push_back(std::string(step) + " " + std::to_string(done) + "/" + std::to_string(total) + " " +
                    std::string(table) + " " + std::to_string(rows));
  });
  EXPECT_EQ(totals.tables, 2u);
  EXPECT_EQ(totals.rows, 4);
  // Every table is reported once while copying, with its row count, and then once while checking,
  // with -1 for rows.
  EXPECT_EQ(steps, (std::vector<std::string>{"copying 1/2 News 2", "copying 2/2 Labels 2", "checking 1/2 News -1",
                                             "checking 2/2 Labels -1"}));
  const auto tables = target_->Tables();
  ASSERT_EQ(tables.size(), 2u);
  // The target reports the indexes in this order, not in the order they were created.
  EXPECT_EQ(tables[0].indexed, (std::vector<std::string>{"Clicks, Id DESC", "Title"}));
  EXPECT_EQ(tables[0].columns[1].fallback, "无题");
  EXPECT_EQ(tables[0].columns[3].fallback, "7");
  EXPECT_EQ(tables[1].primaryKey, (std::vector<std::string>{"TableName", "ColumnName"}));
  EXPECT_EQ(tables[1].columns[4].kind, ColumnKind::kStamp);
  EXPECT_EQ(copy.TablesInTarget(), (std::vector<std::string>{"News", "Labels"}));
  // Ids kept, and new ones past them.
  target_->ExecuteScript("INSERT INTO News (Title) VALUES ('new')");
  // The highest kept Id was 9, so a new row gets 10.
  EXPECT_EQ(target_->LastInsertRowId(), 10);
}

TEST_F(DatabaseCopyTest, ADifferenceFailsTheCopyAndLeavesTheTargetAsItWas) {
  struct Case {
    std::string table, change, message;
  } cases[] = {
      {"News", "UPDATE News SET Title = 'changed' WHERE Id = 9",
       "the copy differs from the source in table News, row 2 (Id 9), column Title: 'changed' in the source, "
       "'中文' in the copy"},
      {"News", "UPDATE News SET Shown = NULL WHERE Id = 3",
       "the copy differs from the source in table News, row 1 (Id 3), column Shown: null in the source, "
       "date 2009-01-02 03:04:05 in the copy"},
      {"News", "DELETE FROM News WHERE Id = 9",
       "the copy differs from the source in table News, row 2: not in the source"},
      {"Labels", "UPDATE Labels SET Price = 2.25 WHERE ColumnName = 'b'",
       "the copy differs from the source in table Labels, row 2, column Price: 2.25 in the source, 2.5 in the copy"},
  };
  int fresh = 0;
  for (const auto& c : cases) {
    // ++fresh gives "1" to "4", one new source and target for each case.
    Make(std::to_string(++fresh));
    DatabaseCopy copy(*source_, *target_);
    try {
      // Run must throw; reaching the next line means the check missed the change.
      copy.Run(ChangeAfter(c.table, c.change));
      ADD_FAILURE() << "no difference found: " << c.change;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The failed copy must leave no transaction open and no table behind in the target.
    EXPECT_FALSE(target_->InTransaction());
    EXPECT_TRUE(target_->Tables().empty()) << c.change;
  }
}

TEST_F(DatabaseCopyTest, RefusesNamesTheEngineNeverMakes) {
  // A quoted table name that holds SQL text is refused when the copy is made.
  source_->ExecuteScript("CREATE TABLE \"x; DROP TABLE News\" (a TEXT)");
  EXPECT_THROW(DatabaseCopy(*source_, *target_), Error);
  // With that table dropped, a table with a BLOB column is refused as well.
  source_->ExecuteScript("DROP TABLE \"x; DROP TABLE News\"; CREATE TABLE Odd (a BLOB)");
  EXPECT_THROW(DatabaseCopy(*source_, *target_), Error);
}

}  // namespace
}  // namespace zefra::host
