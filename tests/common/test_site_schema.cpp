#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "tests/support/test_host.h"

namespace {

using zefra::host::Connection;
using zefra::host::ConnectionPtr;

struct ColumnInfo {
  std::string type;
  std::string defaultValue;  // as declared; "NULL" when none
  bool primaryKey = false;
};

// A new database file in a temporary folder, with helpers that read its
// catalogue (sqlite_master, table_info) through the connection.
class SchemaTest : public ::testing::Test {
 protected:
  // Each test opens its own file in its own temporary folder.
  SchemaTest() : connection_(Connection::Create((dir_.path() / "test.db").string())) {}

  Connection& db() { return *connection_; }

  // Every value as text; a null reads "NULL".
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    // Walks the recordset until EOF_, field by field. A null becomes "NULL" so it can be told
    // apart from empty text.
    std::vector<std::vector<std::string>> rows;
    for (auto rs = db().Execute(sql); !rs->EOF_(); rs->MoveNext()) {
      std::vector<std::string> row;
      for (int i = 0; i < rs->FieldCount(); ++i) {
        const auto value = rs->Field(i);
        row.push_back(value.isNull() ? "NULL" : value.toText());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Gives the first column of the first row, or "" when there is no row, so a missing row and an
  // empty value compare the same.
  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() ? "" : rows.front().front();
  }

  std::set<std::string> Tables() {
    std::set<std::string> names;
    // sqlite_sequence is the table SQLite keeps for AUTOINCREMENT counters. Leaving it out keeps
    // before-and-after table sets limited to the schema's own tables.
    for (const auto& row : Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'")) {
      names.insert(row[0]);
    }
    return names;
  }

  std::map<std::string, ColumnInfo> Columns(const std::string& table) {
    std::map<std::string, ColumnInfo> columns;
    // table_info rows hold cid, name, type, notnull, dflt_value and pk, so name, type, default and
    // key position sit at indexes 1, 2, 4 and 5. pk is 0 for a column outside the key.
    for (const auto& row : Rows("PRAGMA table_info(" + table + ")")) {
      columns[row[1]] = ColumnInfo{row[2], row[4], row[5] != "0"};
    }
    return columns;
  }

  // Every listed column exists with the declared type.
  void ExpectColumns(const std::vector<std::tuple<std::string, std::string, std::string>>& expected) {
    // Each entry reads its table's columns afresh. ASSERT_NE returns from this helper at the first
    // missing column, so later entries then go unchecked.
    for (const auto& [table, column, type] : expected) {
      const auto columns = Columns(table);
      const auto found = columns.find(column);
      ASSERT_NE(found, columns.end()) << table << "." << column;
      EXPECT_EQ(found->second.type, type) << table << "." << column;
    }
  }

  std::set<std::string> TablesEndingWith(const std::string& suffix) {
    std::set<std::string> names;
    for (const auto& name : Tables()) {
      // A strict suffix: the name must be longer than the suffix. "NewsList12" matches "12", but a
      // table named just "12" would not.
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        names.insert(name);
      }
    }
    return names;
  }

  // dir_ is declared before connection_, so the folder exists when the constructor opens the file
  // and is destroyed only after the connection.
  zefra::testing::TempDir dir_;
  ConnectionPtr connection_;
};

// Declared type names exactly as table_info reports them.
const std::string kText = "TEXT";
const std::string kInt = "INTEGER";
const std::string kDate = "DATETIME";

TEST_F(SchemaTest, SiteSchemaHasEveryTableAndColumn) {
  zefra::CreateSiteSchema(db());
  // Only the listed columns are checked; a table may hold others.
  ExpectColumns({
      {"Board", "Id", kInt}, {"Board", "BoardId", kText}, {"Board", "BoardName", kText},
      {"Board", "BoardType", kText}, {"Board", "BoardContent", kText}, {"Board", "IsDisplay", kText},
      {"Board", "BoardFloat", kText}, {"Board", "ProRanked", kInt}, {"Board", "IsIndex", kInt},
      {"Board", "Targeted", kText}, {"Board", "BoardLan", kText},
      {"SysInfo", "SId", kText}, {"SysInfo", "SiteModId", kText}, {"SysInfo", "CreateTime", kDate},
      {"SiteMod", "ModId", kText},
      {"BoardLan", "ID", kInt}, {"BoardLan", "LanName", kText}, {"BoardLan", "LanFolder", kText},
      {"BoardLan", "ModId", kText}, {"BoardLan", "SiteName", kText}, {"BoardLan", "SiteBoardId", kText},
      {"BoardLan", "PageTitle", kText}, {"BoardLan", "SiteKeyWord", kText}, {"BoardLan", "SiteContent", kText},
      {"Controls", "ControlsId", kText}, {"Controls", "ControlsName", kText}, {"Controls", "ControlsMemo", kText},
      {"Controls", "ControlsCode", kText}, {"Controls", "IsUsed", kInt}, {"Controls", "ColtrolsType", kText},
      {"Controls", "ColtrolsTypeSec", kText}, {"Controls", "ParametersArry", kText}, {"Controls", "useArea", kText},
      {"Controls", "BoardId", kText}, {"Controls", "ConType", kInt},
      {"Controls_Mod", "mod_Content", kText}, {"Controls_Mod", "mod_Content_Name", kText},
      {"Controls_Mod", "mod_Content_val", kText}, {"Controls_Mod", "modType", kText},
      {"Controls_Mod", "ClassType", kText}, {"Controls_Mod", "ColtrolsTypeSec", kText},
      {"Controls_Mod", "useArea", kText},
      {"Controls_Style", "FontStyle", kText}, {"Controls_Style", "FontStyle_Name", kText},
      {"Controls_Style", "FontStyle_val_title", kText}, {"Controls_Style", "FontStyle_val_content", kText},
      {"Controls_Style", "FontStyle_val_ALink", kText}, {"Controls_Style", "FontStyle_val_AVisited", kText},
      {"Controls_Style", "FontStyle_val_AMouseOver", kText}, {"Controls_Style", "FontStyle_val_AMouseOut", kText},
      {"Controls_Style", "useArea", kText},
      {"ControlsClass", "coltrolsId", kText}, {"ControlsClass", "ColtrolsType", kText},
      {"ControlsClass", "ColtrolsTypeSec", kText}, {"ControlsClass", "ColtrolsTypeSecName", kText},
      {"ControlsClass", "ClassName", kText}, {"ControlsClass", "ClassFunction", kText},
      {"ControlsClass", "ClassType", kText}, {"ControlsClass", "ClassAttFun", kText},
      {"ControlsClass", "ClassFile", kText},
      {"UpdLog", "LogId", kText}, {"UpdLog", "UpdTime", kDate}, {"UpdLog", "UpdContent", kText},
      {"UpdLog", "UpdFileName", kText}, {"UpdLog", "IsUpd", kInt},
      {"OnlineOrd", "OnlineOrdId", kText}, {"OnlineOrd", "oBoardId", kText}, {"OnlineOrd", "IsUse", kInt},
      {"OnlineOrd", "disProRanked", kInt}, {"OnlineOrd", "ProRanked", kInt}, {"OnlineOrd", "OnlineOrdName", kText},
      {"OnlineOrd", "isNameTr", kText}, {"OnlineOrd", "TitTdLength", kText}, {"OnlineOrd", "OrdLength", kText},
      {"OnlineOrd", "OnlineOrdType", kText}, {"OnlineOrd", "OnlineOrdVal", kText},
      {"OnlineOrd", "checkType", kText}, {"OnlineOrd", "errInfo", kText},
      {"Controls_QuestionNaire", "QuestionId", kText}, {"Controls_QuestionNaire", "Title", kText},
      {"Controls_QuestionNaire", "qType", kText},
      {"Controls_QuestionNaire_Detail", "QuestionId", kText}, {"Controls_QuestionNaire_Detail", "qDetailId", kText},
      {"Controls_QuestionNaire_Detail", "qContent", kText}, {"Controls_QuestionNaire_Detail", "paixu", kInt},
      {"FriendLink", "ID", kInt}, {"FriendLink", "L_Type", kText}, {"FriendLink", "L_Href", kText},
      {"FriendLink", "L_Text", kText}, {"FriendLink", "L_Img", kText}, {"FriendLink", "paixu", kInt},
      {"ns_Board", "Id", kInt}, {"ns_Board", "oBoardId", kText}, {"ns_Board", "BoardId", kText},
      {"ns_Board", "BoardName", kText}, {"ns_Board", "parentId", kText}, {"ns_Board", "Board_OrderBy", kInt},
      {"NewsList", "Id", kInt}, {"NewsList", "oBoardId", kText}, {"NewsList", "NewsId", kText},
      {"NewsList", "NewsTitle", kText}, {"NewsList", "NewsDate", kDate}, {"NewsList", "click", kInt},
      {"ProBoard", "Id", kInt}, {"ProBoard", "oBoardId", kText}, {"ProBoard", "BoardId", kText},
      {"ProBoard", "BoardName", kText},
      {"ProList", "Id", kInt}, {"ProList", "oBoardId", kText}, {"ProList", "ProId", kText},
      {"ProList", "ProName", kText}, {"ProList", "ParametersVal", "NUMERIC"},
      {"FileBoard", "Id", kInt}, {"FileBoard", "oBoardId", kText}, {"FileBoard", "BoardId", kText},
      {"FileBoard", "BoardName", kText},
      {"FileList", "Id", kInt}, {"FileList", "oBoardId", kText}, {"FileList", "ProId", kText},
      {"FileList", "ProName", kText}, {"FileList", "ProClk", kInt},
      {"zefra_column_description", "table_name", kText}, {"zefra_column_description", "column_name", kText},
      {"zefra_column_description", "description", kText},
  });
  // The guest and order lists exist only per board, as GuestList12 or OnlineOrdList12. NewsList
  // and ProList, by contrast, also have a shared table.
  EXPECT_EQ(Tables().count("GuestList"), 0u);
  EXPECT_EQ(Tables().count("OnlineOrdList"), 0u);
}

TEST_F(SchemaTest, SiteSchemaHasTheSettingsRowAndCanBeRunAgain) {
  zefra::CreateSiteSchema(db());
  // A new schema holds one settings row: SId "0", an empty SiteModId and a null CreateTime.
  EXPECT_EQ(Rows("SELECT SId, SiteModId, CreateTime FROM SysInfo"),
            (std::vector<std::vector<std::string>>{{"0", "", "NULL"}}));

  // A changed setting and a user row are made before the second run. This shows the rerun neither
  // resets data nor adds a second SysInfo row.
  db().ExecuteScript("UPDATE SysInfo SET SiteModId = 'm1'; INSERT INTO Board (BoardId) VALUES ('12')");
  zefra::CreateSiteSchema(db());
  EXPECT_EQ(Value("SELECT count(*) FROM SysInfo"), "1");
  EXPECT_EQ(Value("SELECT SiteModId FROM SysInfo"), "m1");
  EXPECT_EQ(Value("SELECT BoardId FROM Board"), "12");
}

// A setting stored outside a transaction, on a connection that stamps its writes as the server's do.
TEST_F(SchemaTest, ASettingIsStoredAndReplacedOnAStampingConnection) {
  zefra::CreateSiteSchema(db());
  // Turns on write stamping for this connection and requires it to succeed before any setting is
  // stored.
  ASSERT_TRUE(db().StampChanges());
  zefra::StoreSiteSetting(db(), "key", "first");
  // Storing the same key again replaces its value, so SiteSetting keeps one row per key.
  zefra::StoreSiteSetting(db(), "key", "second");
  zefra::StoreSiteSetting(db(), "other", "value");
  // The inner ORDER BY fixes the order in which group_concat joins rows, giving
  // "key=second,other=value".
  EXPECT_EQ(db().QueryValue("SELECT group_concat(SettingKey || '=' || SettingValue, ',') FROM "
                            "(SELECT * FROM SiteSetting ORDER BY SettingKey)")->toText(),
            "key=second,other=value");
}

TEST_F(SchemaTest, CentralSchemaHasEveryTableAndColumn) {
  // The central schema is separate from the site one. It has modSysInfo and Designer, and its
  // UpdLog has IsCanUpd instead of IsUpd.
  zefra::CreateCentralSchema(db());
  ExpectColumns({
      {"modSysInfo", "SId", kText}, {"modSysInfo", "ModDomain", kText},
      {"Designer", "UserName", kText}, {"Designer", "PassWord", kText}, {"Designer", "userType", kText},
      {"exSite", "exSiteId", kText}, {"exSite", "updTime", kDate}, {"exSite", "file_size", kInt},
      {"exSite", "userName", kText}, {"exSite", "exSiteName", kText}, {"exSite", "hyId", kText},
      {"exSite", "isPass", kInt}, {"exSite", "exPrice", "NUMERIC"},
      {"SiteMod", "ModId", kText}, {"SiteMod", "ModName", kText}, {"SiteMod", "ModColor", kText},
      {"SiteMod", "ModStructure", kText}, {"SiteMod", "ModWidth", kText},
      {"Controls", "ControlsId", kText}, {"Controls", "ParametersArry", kText}, {"Controls", "ConType", kInt},
      {"Controls_Mod", "mod_Content", kText}, {"Controls_Mod", "mod_Content_val", kText},
      {"Controls_Style", "FontStyle", kText}, {"Controls_Style", "FontStyle_val_AMouseOut", kText},
      {"ControlsClass", "coltrolsId", kText}, {"ControlsClass", "ClassFile", kText},
      {"UpdLog", "LogId", kText}, {"UpdLog", "UpdTime", kDate}, {"UpdLog", "UpdContent", kText},
      {"UpdLog", "UpdFileName", kText}, {"UpdLog", "IsCanUpd", kInt},
  });
  // As with SysInfo, modSysInfo gets one row, and a second run keeps it single.
  EXPECT_EQ(Rows("SELECT SId FROM modSysInfo"), (std::vector<std::vector<std::string>>{{"0"}}));
  zefra::CreateCentralSchema(db());
  EXPECT_EQ(Value("SELECT count(*) FROM modSysInfo"), "1");
}

// Every text column of every table, module tables included, finds "Abc" when asked for "aBC".
TEST_F(SchemaTest, TextComparisonIgnoresLetterCase) {
  zefra::CreateSiteSchema(db());
  // Board "7" gets every module type that makes tables, and r_101 is added to OnlineOrdList7. This
  // puts per-board and added columns in the sweep too.
  for (const char* type : {"NewsInfo", "ProsInfo", "FileInfo", "GuestInfo", "OnlineOrd"}) {
    zefra::CreateModuleTables(db(), "7", type);
  }
  zefra::AddOrderFieldColumn(db(), "7", "101");
  int checked = 0;
  for (const auto& table : Tables()) {
    for (const auto& [column, info] : Columns(table)) {
      // Only columns declared TEXT are tried, and the description column of
      // zefra_column_description is skipped.
      if (info.type != kText || (table == "zefra_column_description" && column == "description")) continue;
      // Clearing the table first leaves exactly one row, so a count of 1 means 'aBC' matched 'Abc'
      // through the column's own comparison. The insert sets only this column, so every other
      // column of the table has to accept being left out.
      db().ExecuteScript("DELETE FROM " + table + "; INSERT INTO " + table + " (" + column + ") VALUES ('Abc')");
      EXPECT_EQ(Value("SELECT count(*) FROM " + table + " WHERE " + column + " = 'aBC'"), "1") << table << "." << column;
      ++checked;
    }
  }
  // More than 100 checked columns guards against the loop passing over too few tables.
  EXPECT_GT(checked, 100);
}

TEST_F(SchemaTest, NewRowsReadAsEmptyTextZeroAndInsertTime) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "GuestInfo");
  // Only GuestId is given, so the other columns read as their defaults.
  db().ExecuteScript("INSERT INTO GuestList12 (GuestId) VALUES ('g1'); INSERT INTO Board (BoardId) VALUES ('12')");
  const auto guest = Rows("SELECT txtName, pGuestId, oBoardId, IsDisplay, reNum, GuestDate FROM GuestList12").at(0);
  EXPECT_EQ(guest[0], "");
  EXPECT_EQ(guest[1], "0");
  // oBoardId defaults to the board id the table was made for, "12".
  EXPECT_EQ(guest[2], "12");
  EXPECT_EQ(guest[3], "0");
  EXPECT_EQ(guest[4], "0");
  // GuestDate equals its own strftime rendering only when stored as 'YYYY-MM-DD HH:MM:SS'. This
  // checks the form of the insert-time default, and the raw value goes into the failure message.
  EXPECT_EQ(Value("SELECT GuestDate = strftime('%Y-%m-%d %H:%M:%S', GuestDate) FROM GuestList12"), "1") << guest[5];
  // Board's defaults: a non-empty IsDisplay text, 0 for BoardFloat and ProRanked, and an empty
  // BoardLan.
  EXPECT_EQ(Rows("SELECT IsDisplay, BoardFloat, ProRanked, BoardLan FROM Board"),
            (std::vector<std::vector<std::string>>{{"显示", "0", "0", ""}}));
}

TEST_F(SchemaTest, IdGrowsAndIsNeverReused) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "NewsInfo");
  for (const std::string table : {"NewsList12", "FriendLink", "Board"}) {
    // Rows 1, 2 and 3 are inserted, 3 is deleted, and one more is inserted. A plain rowid table
    // would pick the highest id plus one, 3 again; the expected 4 shows the counter kept in
    // sqlite_sequence.
    db().ExecuteScript("INSERT INTO " + table + " DEFAULT VALUES; INSERT INTO " + table + " DEFAULT VALUES;" +
                       "INSERT INTO " + table + " DEFAULT VALUES; DELETE FROM " + table + " WHERE Id = 3;" +
                       "INSERT INTO " + table + " DEFAULT VALUES");
    EXPECT_EQ(Rows("SELECT Id FROM " + table + " ORDER BY Id"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"4"}}))
        << table;
  }
}

TEST_F(SchemaTest, ModuleTablesPerBoardType) {
  zefra::CreateSiteSchema(db());
  // Type names match ignoring case, as "newsinfo" shows. PageFile and DiyUrl make no tables.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"NewsInfo", {"ns_Board12", "NewsList12"}},   {"ProsInfo", {"ProBoard12", "ProList12"}},
      {"FileInfo", {"FileBoard12", "FileList12"}},  {"GuestInfo", {"GuestBoard12", "GuestList12"}},
      {"OnlineOrd", {"OnlineOrdList12"}},           {"PageFile", {}},
      {"DiyUrl", {}},                               {"newsinfo", {"ns_Board12", "NewsList12"}},
  };
  for (const auto& [type, expected] : cases) {
    SCOPED_TRACE(type);
    const auto before = Tables();
    // For a type without tables, ModuleTablesExist is true from the start; for the others it is
    // false until the tables are made.
    EXPECT_EQ(zefra::ModuleTablesExist(db(), "12", type), expected.empty());
    zefra::CreateModuleTables(db(), "12", type);
    // Only suffixed tables are compared, since the shared site tables are already in place.
    EXPECT_EQ(TablesEndingWith("12"), expected);
    EXPECT_TRUE(zefra::ModuleTablesExist(db(), "12", type));
    // Creating again must not fail, and dropping must bring the table set back exactly to what it
    // was before this case.
    zefra::CreateModuleTables(db(), "12", type);
    zefra::DropModuleTables(db(), "12", type);
    EXPECT_EQ(Tables(), before);
  }
}

TEST_F(SchemaTest, ModuleTablesHaveTheirColumns) {
  zefra::CreateSiteSchema(db());
  for (const char* type : {"NewsInfo", "ProsInfo", "FileInfo", "GuestInfo", "OnlineOrd"}) {
    zefra::CreateModuleTables(db(), "12", type);
  }
  ExpectColumns({
      {"ns_Board12", "Id", kInt}, {"ns_Board12", "BoardId", kText}, {"ns_Board12", "BoardName", kText},
      {"ns_Board12", "parentId", kText}, {"ns_Board12", "Board_OrderBy", kInt},
      {"NewsList12", "Id", kInt}, {"NewsList12", "NewsId", kText}, {"NewsList12", "NewsBoardId", kText},
      {"NewsList12", "NewsTitle", kText}, {"NewsList12", "NewsMemo", kText}, {"NewsList12", "NewsContent", kText},
      {"NewsList12", "NewsPhoto", kText}, {"NewsList12", "NewsDate", kDate}, {"NewsList12", "IsDisplay", kInt},
      {"NewsList12", "tuijian", kInt}, {"NewsList12", "paixu", kInt}, {"NewsList12", "click", kInt},
      {"NewsList12", "TitleFontColor", kText}, {"NewsList12", "TitleFontType", kText},
      {"NewsList12", "Titleimg", kText},
      {"ProBoard12", "BoardId", kText}, {"ProBoard12", "parentId", kText}, {"ProBoard12", "Board_OrderBy", kInt},
      {"ProList12", "Id", kInt}, {"ProList12", "ProId", kText}, {"ProList12", "ProBoardId", kText},
      {"ProList12", "ProName", kText}, {"ProList12", "ProPhoto", kText}, {"ProList12", "ProMemo", kText},
      {"ProList12", "ProContent", kText}, {"ProList12", "IsDisplay", kInt}, {"ProList12", "tuijian", kInt},
      {"ProList12", "isHot", kInt}, {"ProList12", "isNew", kInt}, {"ProList12", "paixu", kInt},
      {"ProList12", "click", kInt}, {"ProList12", "ParametersVal", "NUMERIC"},
      {"FileBoard12", "BoardId", kText}, {"FileBoard12", "BoardName", kText},
      {"FileList12", "Id", kInt}, {"FileList12", "ProId", kText}, {"FileList12", "ProBoardId", kText},
      {"FileList12", "ProName", kText}, {"FileList12", "ProContent", kText}, {"FileList12", "ProSize", kText},
      {"FileList12", "FileUrl", kText},
      {"FileList12", "CreateTime", kDate}, {"FileList12", "UpdTime", kDate}, {"FileList12", "IsDisplay", kInt},
      {"FileList12", "tuijian", kInt}, {"FileList12", "paixu", kInt}, {"FileList12", "ProClk", kInt},
      {"GuestBoard12", "BoardId", kText}, {"GuestBoard12", "parentId", kText},
      {"GuestList12", "Id", kInt}, {"GuestList12", "GuestId", kText}, {"GuestList12", "GuestBoardId", kText},
      {"GuestList12", "pGuestId", kText}, {"GuestList12", "oBoardId", kText}, {"GuestList12", "withBoard", kText},
      {"GuestList12", "withProId", kText}, {"GuestList12", "txtName", kText},
      {"GuestList12", "txtWebSiteUrl", kText}, {"GuestList12", "txtTitle", kText},
      {"GuestList12", "txtBody", kText}, {"GuestList12", "GuestDate", kDate}, {"GuestList12", "IsDisplay", kInt},
      {"GuestList12", "paixu", kInt}, {"GuestList12", "tuijian", kInt}, {"GuestList12", "click", kInt},
      {"GuestList12", "reNum", kInt},
      {"OnlineOrdList12", "Id", kInt}, {"OnlineOrdList12", "FreedId", kText}, {"OnlineOrdList12", "FreedIP", kText},
      {"OnlineOrdList12", "oBoardId", kText}, {"OnlineOrdList12", "FreedTime", kDate},
      {"OnlineOrdList12", "Handled", kInt},
  });
  // Per-board board tables have Id as their key and no oBoardId, which the shared ns_Board
  // carries.
  EXPECT_TRUE(Columns("ns_Board12").at("Id").primaryKey);
  EXPECT_EQ(Columns("ns_Board12").count("oBoardId"), 0u);
}

TEST_F(SchemaTest, LookupColumnsAreIndexed) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "NewsInfo");
  zefra::CreateModuleTables(db(), "12", "GuestInfo");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Board", "BoardId"},       {"Controls", "ControlsId"},   {"NewsList12", "NewsId"},
      {"ns_Board12", "parentId"}, {"GuestList12", "GuestId"},   {"ProList", "oBoardId"},
  };
  for (const auto& [table, column] : cases) {
    // Only the first plan row is checked. Its last column is SQLite's detail text, such as a
    // SEARCH step naming the index used.
    const auto plan = Rows("EXPLAIN QUERY PLAN SELECT * FROM " + table + " WHERE " + column + " = 'X'");
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan.front().back().find("USING INDEX"), std::string::npos) << table << "." << column;
  }
}

// A long list is counted and paged from an index in its default order: no
// plan may sort the whole table ("USE TEMP B-TREE FOR ORDER BY").
TEST_F(SchemaTest, RecordListsAreReadInTheirDefaultOrderFromAnIndex) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "NewsInfo");
  zefra::CreateModuleTables(db(), "13", "ProsInfo");
  zefra::CreateModuleTables(db(), "14", "FileInfo");
  // Each list filters on IsDisplay and orders by paixu or click, then an id. The shared NewsList
  // must be served by an index just as the per-board one is.
  const std::vector<std::string> lists = {
      "SELECT Id FROM NewsList12 WHERE IsDisplay=0 ORDER BY paixu ,Id DESC",
      "SELECT Id FROM ProList13 WHERE IsDisplay=0 ORDER BY click DESC, Id DESC",
      "SELECT Id FROM FileList14 WHERE IsDisplay=0 ORDER BY paixu ,ProId DESC",
      "SELECT Id FROM NewsList WHERE IsDisplay=0 ORDER BY paixu ,Id DESC",
  };
  for (const auto& list : lists) {
    std::string plan;
    // The detail text of each plan row is joined, one per line, so both checks see the whole plan.
    for (const auto& row : Rows("EXPLAIN QUERY PLAN " + list)) plan += row.back() + "\n";
    EXPECT_NE(plan.find("INDEX"), std::string::npos) << list << "\n" << plan;
    // "USE TEMP B-TREE" would mean the rows are sorted after reading instead of being taken in
    // order from an index.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << list << "\n" << plan;
  }
}

TEST_F(SchemaTest, BadBoardIdsAndTypesAreRefused) {
  zefra::CreateSiteSchema(db());
  // Ids with a space, quote, semicolon, hyphen or non-ASCII letter, and the empty id, are refused
  // by every function. Board still exists afterwards.
  for (const std::string id : {"", "12; DROP TABLE Board", "a-b", "12 ", "中文", "x'y", "a\"b"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(zefra::CreateModuleTables(db(), id, "NewsInfo"), zefra::Error);
    EXPECT_THROW(zefra::ModuleTablesExist(db(), id, "NewsInfo"), zefra::Error);
    EXPECT_THROW(zefra::DropModuleTables(db(), id, "NewsInfo"), zefra::Error);
    EXPECT_THROW(zefra::AddOrderFieldColumn(db(), id, "101"), zefra::Error);
    // The form id is held to the same rule as the board id.
    EXPECT_THROW(zefra::AddOrderFieldColumn(db(), "12", id), zefra::Error);
  }
  // Letters, digits and the underscore are accepted in an id.
  EXPECT_NO_THROW(zefra::CreateModuleTables(db(), "Ab_09", "NewsInfo"));
  // An unknown type such as "Adv" throws, unlike PageFile, which is known and simply makes no
  // tables. An empty type throws too.
  EXPECT_THROW(zefra::CreateModuleTables(db(), "12", "Adv"), zefra::Error);
  EXPECT_THROW(zefra::ModuleTablesExist(db(), "12", ""), zefra::Error);
  EXPECT_EQ(Tables().count("Board"), 1u);
}

TEST_F(SchemaTest, OrderFieldColumnsAreAddedOnce) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "OnlineOrd");
  // A second add with the same form id leaves a single r_101 column. The column name is "r_" plus
  // the form id, and its type is TEXT.
  zefra::AddOrderFieldColumn(db(), "12", "101");
  zefra::AddOrderFieldColumn(db(), "12", "101");
  zefra::AddOrderFieldColumn(db(), "12", "102");
  const auto columns = Columns("OnlineOrdList12");
  ASSERT_EQ(columns.count("r_101"), 1u);
  EXPECT_EQ(columns.at("r_101").type, kText);
  EXPECT_EQ(columns.count("r_102"), 1u);
  db().ExecuteScript("INSERT INTO OnlineOrdList12 (FreedId) VALUES ('f1')");
  // A new order row reads empty text in the added column and the board id in oBoardId.
  EXPECT_EQ(Rows("SELECT r_101, oBoardId FROM OnlineOrdList12"), (std::vector<std::vector<std::string>>{{"", "12"}}));
  EXPECT_THROW(zefra::AddOrderFieldColumn(db(), "13", "101"), zefra::Error);  // the form has no table
}

// A site made before FileList had FileUrl (and the order lists Handled) gets the column, in the shared
// table and in each board's, with its rows kept; the upgrade runs again without a change.
TEST_F(SchemaTest, UpgradeAddsTheColumnsAnOlderSiteLacks) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "4", "FileInfo");
  zefra::CreateModuleTables(db(), "5", "FileInfo");
  zefra::CreateModuleTables(db(), "6", "OnlineOrd");
  // Board rows tell the upgrade which boards hold file or order lists. The 'x-y' row, an id the
  // schema code refuses, must not stop the upgrade. Dropping the columns imitates an older site,
  // while FileList5 keeps FileUrl.
  db().ExecuteScript(
      "INSERT INTO Board (BoardId, BoardType) VALUES ('4', 'FileInfo'), ('5', 'FileInfo'), ('x-y', 'FileInfo'),"
      "('6', 'OnlineOrd');"
      "ALTER TABLE FileList4 DROP COLUMN FileUrl; ALTER TABLE FileList DROP COLUMN FileUrl;"
      "ALTER TABLE OnlineOrdList6 DROP COLUMN Handled;"
      "INSERT INTO FileList4 (ProId, ProName) VALUES ('p1', 'manual');"
      "INSERT INTO OnlineOrdList6 (FreedId) VALUES ('o1');");
  ASSERT_EQ(Columns("FileList4").count("FileUrl"), 0u);
  // The second pass finds the columns already there and must neither fail nor change the rows.
  for (int run = 0; run < 2; ++run) {
    zefra::UpgradeSiteSchema(db());
    for (const char* table : {"FileList", "FileList4", "FileList5"}) {
      ASSERT_EQ(Columns(table).count("FileUrl"), 1u) << table;
      EXPECT_EQ(Columns(table).at("FileUrl").type, kText) << table;
    }
    // The kept row reads an empty FileUrl and the order row reads Handled 0, the defaults of the
    // added columns.
    EXPECT_EQ(Rows("SELECT ProName, FileUrl FROM FileList4"),
              (std::vector<std::vector<std::string>>{{"manual", ""}}));
    EXPECT_EQ(Rows("SELECT FreedId, Handled FROM OnlineOrdList6"),
              (std::vector<std::vector<std::string>>{{"o1", "0"}}));
  }
}

// The server applies the stored settings when it starts: that upgrades an older site first.
TEST_F(SchemaTest, ApplyingStoredSettingsUpgradesTheSchemaFirst) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "4", "FileInfo");
  db().ExecuteScript("INSERT INTO Board (BoardId, BoardType) VALUES ('4', 'FileInfo');"
                     "ALTER TABLE FileList4 DROP COLUMN FileUrl;");
  zefra::testing::TestHost host;
  // Only the upgrade is checked here; the settings step is given the test host's application.
  zefra::ApplyStoredSiteSettings(connection_, host.application());
  EXPECT_EQ(Columns("FileList4").count("FileUrl"), 1u);
}

TEST_F(SchemaTest, DroppingABoardRemovesOnlyItsModule) {
  zefra::CreateSiteSchema(db());
  zefra::CreateModuleTables(db(), "12", "ProsInfo");
  zefra::CreateModuleTables(db(), "13", "ProsInfo");
  zefra::CreateModuleTables(db(), "12", "OnlineOrd");
  db().ExecuteScript(
      "INSERT INTO ProList (oBoardId, ProId) VALUES ('12', 'a'), ('13', 'b');"
      "INSERT INTO ProBoard (oBoardId, BoardId) VALUES ('12', 'c');"
      "INSERT INTO zefra_column_description VALUES ('ProList12', 'item_x', 'X'), ('ProList13', 'item_x', 'Y');"
      "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId) VALUES ('101', '12'), ('102', '14')");
  // Dropping board 12's products also deletes its rows from the shared ProList and ProBoard and
  // its entries in zefra_column_description. Board 13's rows stay.
  zefra::DropModuleTables(db(), "12", "ProsInfo");
  EXPECT_FALSE(zefra::ModuleTablesExist(db(), "12", "ProsInfo"));
  EXPECT_TRUE(zefra::ModuleTablesExist(db(), "13", "ProsInfo"));
  EXPECT_EQ(Rows("SELECT ProId FROM ProList"), (std::vector<std::vector<std::string>>{{"b"}}));
  EXPECT_EQ(Value("SELECT count(*) FROM ProBoard"), "0");
  EXPECT_EQ(Rows("SELECT table_name FROM zefra_column_description"),
            (std::vector<std::vector<std::string>>{{"ProList13"}}));

  // Dropping the order module removes board 12's form fields from OnlineOrd, while board 14's row
  // stays.
  zefra::DropModuleTables(db(), "12", "OnlineOrd");
  EXPECT_EQ(Rows("SELECT OnlineOrdId FROM OnlineOrd"), (std::vector<std::vector<std::string>>{{"102"}}));
}

// A failing statement leaves nothing of the script behind and no transaction open.
TEST_F(SchemaTest, AFailedScriptChangesNothing) {
  zefra::CreateSiteSchema(db());
  // A NewsList12 with other columns makes the NewsInfo creation throw. After that, ns_Board12 is
  // absent, no transaction is left open, and another board's tables can still be made.
  db().ExecuteScript("CREATE TABLE NewsList12 (Id INTEGER PRIMARY KEY, Other TEXT)");
  EXPECT_THROW(zefra::CreateModuleTables(db(), "12", "NewsInfo"), zefra::Error);
  EXPECT_EQ(Tables().count("ns_Board12"), 0u);
  EXPECT_FALSE(db().InTransaction());
  EXPECT_NO_THROW(zefra::CreateModuleTables(db(), "13", "NewsInfo"));
}

}  // namespace
