/*
 * Declares the tables of the site and central databases as host::TableSpec values and runs their
 * creation, upgrade and removal through a host::Connection. Site-wide tables are fixed. Module
 * tables come from ModuleLayouts: each board gets a table named by a prefix plus its id, and
 * shared layouts also keep one table under the bare prefix with an oBoardId column. Board ids and
 * kinds are checked by RequireId and FindBoardKind before any table name is built, and schema
 * changes run inside RunInTransaction. The file also keeps site settings and per-user login
 * generations in their own tables, which are created on the first write.
 */
#include "common/site_schema.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/board_kinds.h"
#include "host/core/error.h"
#include "host/data/catalog.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/data/table_spec.h"
#include "host/text.h"

namespace zefra {
namespace {

// ---- Column and table descriptions

using host::ColumnKind;
using Column = host::ColumnSpec;
using Table = host::TableSpec;

// Most tables use "Id"; BoardLan and FriendLink pass "ID".
Column RowId(std::string name = "Id") { return {std::move(name), ColumnKind::kRowId, {}}; }
Column Text(std::string name, std::string fallback = {}) {
  return {std::move(name), ColumnKind::kText, std::move(fallback)};
}
// Int columns fall back to "0", Text columns to an empty string, and Number, DateCol and Stamp
// have no fallback.
Column Int(std::string name, std::string fallback = "0") {
  return {std::move(name), ColumnKind::kInteger, std::move(fallback)};
}
Column Number(std::string name) { return {std::move(name), ColumnKind::kNumber, {}}; }
Column DateCol(std::string name) { return {std::move(name), ColumnKind::kDate, {}}; }
Column Stamp(std::string name) { return {std::move(name), ColumnKind::kStamp, {}}; }

// Keeps the order of the name list.
std::vector<Column> Texts(std::initializer_list<const char*> names) {
  std::vector<Column> columns;
  for (const char* name : names) columns.push_back(Text(name));
  return columns;
}

std::vector<Column> Ints(std::initializer_list<const char*> names) {
  std::vector<Column> columns;
  for (const char* name : names) columns.push_back(Int(name));
  return columns;
}

// Concatenates the groups in argument order, so each table's columns keep the order written in its
// declaration.
std::vector<Column> Join(std::initializer_list<std::vector<Column>> parts) {
  std::vector<Column> columns;
  for (const auto& part : parts) columns.insert(columns.end(), part.begin(), part.end());
  return columns;
}


// ---- Tables kept in both databases

Table ControlsTable() {
  // The last part lists the indexed columns. This same spec is used in both SiteTables and
  // CentralTables.
  return {"Controls",
          Join({{RowId()},
                Texts({"ControlsId", "ControlsName", "ControlsMemo", "ControlsCode"}),
                {Int("IsUsed")},
                Texts({"ColtrolsType", "ColtrolsTypeSec", "ParametersArry", "useArea", "BoardId"}),
                {Int("ConType")}}),
          {"ControlsId", "useArea", "ControlsName"}};
}

Table ControlsModTable() {
  return {"Controls_Mod",
          Join({{RowId()},
                Texts({"mod_Content", "mod_Content_Name", "mod_Content_val", "modType", "ClassType",
                       "ColtrolsTypeSec", "useArea"})}),
          {"mod_Content", "useArea"}};
}

Table ControlsStyleTable() {
  return {"Controls_Style",
          Join({{RowId()},
                Texts({"FontStyle", "FontStyle_Name", "FontStyle_val_title", "FontStyle_val_content",
                       "FontStyle_val_ALink", "FontStyle_val_AVisited", "FontStyle_val_AMouseOver",
                       "FontStyle_val_AMouseOut", "useArea"})}),
          {"FontStyle", "useArea"}};
}

Table ControlsClassTable() {
  return {"ControlsClass",
          Join({{RowId()},
                Texts({"coltrolsId", "ColtrolsType", "ColtrolsTypeSec", "ColtrolsTypeSecName", "ClassName",
                       "ClassFunction", "ClassType", "ClassAttFun", "ClassFile"})}),
          {"coltrolsId", "ColtrolsType", "ClassName"}};
}

// The site copy passes "IsUpd" and the central copy "IsCanUpd": the table name is the same, and
// only the last integer column differs.
Table UpdLogTable(const char* flag) {
  return {"UpdLog",
          Join({{RowId(), Text("LogId"), DateCol("UpdTime")}, Texts({"UpdContent", "UpdFileName"}), {Int(flag)}}),
          {"LogId", "UpdTime"}};
}

// ---- Module tables: prefix + board id per board, bare prefix shared by all boards of a kind

std::vector<Column> CategoryColumns(std::string_view) {
  // The owner is ignored; parentId falls back to "0".
  return {Text("BoardId"), Text("BoardName"), Text("parentId", "0"), Int("Board_OrderBy")};
}

std::vector<Column> NewsColumns(std::string_view) {
  return Join({Texts({"NewsId", "NewsBoardId", "NewsTitle", "NewsMemo", "NewsContent", "NewsPhoto"}),
               {Stamp("NewsDate")},
               Ints({"IsDisplay", "tuijian", "paixu", "click"}),
               Texts({"TitleFontColor", "TitleFontType", "Titleimg"})});
}

std::vector<Column> ProductColumns(std::string_view) {
  return Join({Texts({"ProId", "ProBoardId", "ProName", "ProPhoto", "ProMemo", "ProContent"}),
               Ints({"IsDisplay", "tuijian", "isHot", "isNew", "paixu", "click"}),
               {Number("ParametersVal")}});
}

std::vector<Column> FileColumns(std::string_view) {
  return Join({Texts({"ProId", "ProBoardId", "ProName", "ProContent", "ProSize", "FileUrl"}),
               {Stamp("CreateTime"), Stamp("UpdTime")},
               Ints({"IsDisplay", "tuijian", "paixu", "ProClk"})});
}

std::vector<Column> GuestColumns(std::string_view owner) {
  // In a board's own GuestList table, oBoardId falls back to that board's id.
  return Join({{Text("GuestId"), Text("GuestBoardId"), Text("pGuestId", "0"), Text("oBoardId", std::string(owner))},
               Texts({"withBoard", "withProId", "txtName", "txtWebSiteUrl", "txtTitle", "txtBody"}),
               {Stamp("GuestDate")},
               Ints({"IsDisplay", "paixu", "tuijian", "click", "reNum"})});
}

std::vector<Column> OrderColumns(std::string_view owner) {
  // Handled: 0 until the owner marks the order handled (1) in the back office.
  return {Text("FreedId"), Text("FreedIP"), Text("oBoardId", std::string(owner)), Stamp("FreedTime"), Int("Handled")};
}

// prefix is matched in Layout against a BoardKind's categoryTable or recordTable. columns builds
// everything after RowId, given the owning board id.
struct ModuleLayout {
  std::string_view prefix;
  std::vector<Column> (*columns)(std::string_view owner);
  // The record lists also keep an index in the list's default order, so that the
  // count and any page of a long list are read from the index, not sorted afresh.
  std::vector<std::string> indexed;
  bool shared;  // also kept under the bare prefix, with the owning board in oBoardId
};

const std::vector<ModuleLayout>& ModuleLayouts() {
  // An entry such as "IsDisplay, paixu, Id DESC" is one index over several columns with their
  // order. The guest and order layouts are kept only per board.
  static const std::vector<ModuleLayout> layouts = {
      {"ns_Board", CategoryColumns, {"BoardId", "parentId"}, true},
      {"NewsList", NewsColumns, {"NewsId", "NewsBoardId", "IsDisplay, paixu, Id DESC"}, true},
      {"ProBoard", CategoryColumns, {"BoardId", "parentId"}, true},
      {"ProList", ProductColumns, {"ProId", "ProBoardId", "IsDisplay, click DESC, Id DESC"}, true},
      {"FileBoard", CategoryColumns, {"BoardId", "parentId"}, true},
      {"FileList", FileColumns, {"ProId", "ProBoardId", "IsDisplay, paixu, ProId DESC"}, true},
      {"GuestBoard", CategoryColumns, {"BoardId", "parentId"}, false},
      {"GuestList", GuestColumns, {"GuestId", "GuestBoardId", "pGuestId"}, false},
      {"OnlineOrdList", OrderColumns, {"FreedId"}, false},
  };
  return layouts;
}

// A linear search over the nine layouts, by exact prefix.
const ModuleLayout& Layout(std::string_view prefix) {
  const auto& layouts = ModuleLayouts();
  return *std::find_if(layouts.begin(), layouts.end(), [&](const ModuleLayout& l) { return l.prefix == prefix; });
}

Table BoardModuleTable(const ModuleLayout& layout, std::string_view boardId) {
  // The NewsList layout and board "12" give table NewsList12, with Id followed by the news columns
  // and the same index list.
  return {std::string(layout.prefix) + std::string(boardId),
          Join({{RowId()}, layout.columns(boardId)}),
          layout.indexed};
}

Table SharedModuleTable(const ModuleLayout& layout) {
  // An empty owner is passed. None of the six shared layouts has an oBoardId column of its own, so
  // the one added here is the only one.
  Table table{std::string(layout.prefix), Join({{RowId(), Text("oBoardId")}, layout.columns({})}), layout.indexed};
  // oBoardId becomes the first index, ahead of the layout's; DropModuleTables deletes shared rows
  // by it.
  table.indexed.insert(table.indexed.begin(), "oBoardId");
  return table;
}

const BoardKind& FindBoardKind(std::string_view boardType) {
  // A null from BoardKinds::Find becomes an Error, so callers always get a real kind.
  if (const BoardKind* kind = BoardKinds::Find(boardType)) return *kind;
  throw Error("unknown board type \"" + std::string(boardType) + "\"");
}

// The module table prefixes of a board kind, category table first.
std::vector<std::string_view> ModulePrefixes(const BoardKind& kind) {
  std::vector<std::string_view> prefixes;
  // Empty prefixes are skipped, so a kind with neither table yields an empty list and callers
  // create or drop nothing.
  for (auto prefix : {kind.categoryTable, kind.recordTable}) {
    if (!prefix.empty()) prefixes.push_back(prefix);
  }
  return prefixes;
}

void RequireId(std::string_view id, std::string_view what) {
  // Runs before the id is spliced into any table or column name.
  if (!IsModuleId(id)) {
    throw Error("invalid " + std::string(what) + " \"" + std::string(id) + "\": only letters, digits and _ are allowed");
  }
}

std::vector<std::string> ModuleTableNames(std::string_view boardId, std::string_view boardType) {
  // The id is checked before the kind, so a bad id is refused even for a kind that has no tables.
  RequireId(boardId, "board id");
  std::vector<std::string> names;
  for (auto prefix : ModulePrefixes(FindBoardKind(boardType))) {
    names.push_back(std::string(prefix) + std::string(boardId));
  }
  return names;
}

// ---- Site tables

Table BoardTable() {
  // Here IsDisplay and BoardFloat are text columns with fallbacks, unlike the integer IsDisplay of
  // the module tables.
  return {"Board",
          Join({{RowId()},
                Texts({"BoardId", "BoardName", "BoardType", "BoardContent"}),
                {Text("IsDisplay", "显示"), Text("BoardFloat", "0"), Int("ProRanked"), Int("IsIndex")},
                Texts({"Targeted", "BoardLan"})}),
          {"BoardId", "BoardFloat", "BoardType"}};
}

// Holds the settings row SId "0", which AddRowZero adds and TemplateInUse reads.
Table SysInfoTable() { return {"SysInfo", {RowId(), Text("SId"), Text("SiteModId"), DateCol("CreateTime")}, {"SId"}}; }

// The site's SiteMod has only ModId; the central SiteMod of the same name has more columns.
Table SiteModTable() { return {"SiteMod", {RowId(), Text("ModId")}, {"ModId"}}; }

Table BoardLanTable() {
  return {"BoardLan",
          Join({{RowId("ID")},
                Texts({"LanName", "LanFolder", "ModId", "SiteName", "SiteBoardId", "PageTitle", "SiteKeyWord",
                       "SiteContent"})}),
          {"ModId"}};
}

// Rows here define order-form fields (read by OrderField::FromRow); oBoardId ties each row to a
// form, and DropModuleTables deletes by it.
Table OnlineOrdTable() {
  return {"OnlineOrd",
          Join({{RowId()},
                Texts({"OnlineOrdId", "oBoardId"}),
                Ints({"IsUse", "disProRanked", "ProRanked"}),
                Texts({"OnlineOrdName", "isNameTr", "TitTdLength", "OrdLength", "OnlineOrdType", "OnlineOrdVal",
                       "checkType", "errInfo"})}),
          {"OnlineOrdId", "oBoardId"}};
}

Table QuestionnaireTable() {
  return {"Controls_QuestionNaire", Join({{RowId()}, Texts({"QuestionId", "Title", "qType"})}), {"QuestionId"}};
}

Table QuestionnaireDetailTable() {
  return {"Controls_QuestionNaire_Detail",
          Join({{RowId()}, Texts({"QuestionId", "qDetailId", "qContent"}), {Int("paixu")}}),
          {"QuestionId"}};
}

Table FriendLinkTable() {
  return {"FriendLink",
          Join({{RowId("ID")}, Texts({"L_Type", "L_Href", "L_Text", "L_Img"}), {Int("paixu")}}),
          {"L_Type"}};
}

Table SiteSettingTable() { return {"SiteSetting", {RowId(), Text("SettingKey"), Text("SettingValue")}, {"SettingKey"}}; }
Table LoginGenerationTable() {
  return {"LoginGeneration", {RowId(), Text("UserName"), Int("Generation")}, {"UserName"}};
}

// The engine's stamp of the last change of each table, for the server's caches (host::Connection::StampChanges).
Table ChangeStampsTable() { return {host::kChangeStampsTable, {Text("TableName"), Int("Stamp")}, {}, {"TableName"}}; }

// What the last static generation wrote (see GenerationRecord): each page with what it was made from, and
// the digests of the rows it was made from.
Table GeneratedPagesTable() {
  // Like ChangeStampsTable, this has no RowId column and an empty third part; the fourth part
  // names FilePath.
  return {kGeneratedPagesTable,
          {Text("FilePath"), Text("Target"), Text("PageTemplate"), Text("TemplateDigest"), Text("PageReads")},
          {},
          {"FilePath"}};
}
// The fourth part names TableName and RowId together.
Table GeneratedRowsTable() {
  return {kGeneratedRowsTable,
          {Text("TableName"), Int("RowId"), Text("RowDigest"), Text("PlacementDigest")},
          {},
          {"TableName", "RowId"}};
}

std::vector<Table> SiteTables() {
  std::vector<Table> tables = {BoardTable(),         SysInfoTable(),       SiteModTable(),
                               BoardLanTable(),      ControlsTable(),      ControlsModTable(),
                               ControlsStyleTable(), ControlsClassTable(), UpdLogTable("IsUpd"),
                               OnlineOrdTable(),     QuestionnaireTable(), QuestionnaireDetailTable(),
                               FriendLinkTable(),    SiteSettingTable(),   LoginGenerationTable(),
                               ChangeStampsTable(),  GeneratedPagesTable(),  GeneratedRowsTable()};
  // Appends the six shared bare-prefix tables. Per-board tables are added by SiteDatabaseTables
  // and CreateModuleTables, not here.
  for (const auto& layout : ModuleLayouts()) {
    if (layout.shared) tables.push_back(SharedModuleTable(layout));
  }
  return tables;
}

// ---- Central tables

std::vector<Table> CentralTables() {
  // Unlike the site list, the central database holds designers and exchanged sites and uses the
  // "IsCanUpd" UpdLog.
  return {
      {"modSysInfo", {RowId(), Text("SId"), Text("ModDomain")}, {"SId"}},
      {"Designer", Join({{RowId()}, Texts({"UserName", "PassWord", "userType"})}), {"UserName"}},
      {"exSite",
       Join({{RowId(), Text("exSiteId"), DateCol("updTime"), Int("file_size")},
             Texts({"userName", "exSiteName", "hyId"}),
             {Int("isPass"), Number("exPrice")}}),
       {"exSiteId", "userName"}},
      {"SiteMod", Join({{RowId()}, Texts({"ModId", "ModName", "ModColor", "ModStructure", "ModWidth"})}), {"ModId"}},
      ControlsTable(),
      ControlsModTable(),
      ControlsStyleTable(),
      ControlsClassTable(),
      UpdLogTable("IsCanUpd"),
  };
}

// ---- Upgrades

// Columns added to a module layout after sites were made without them: prefix and column.
// Each is added to the shared table and to every board's table of that prefix that lacks it.
struct AddedColumn {
  std::string_view prefix;
  Column column;
};

const std::vector<AddedColumn>& AddedColumns() {
  // UpgradeSiteSchema checks each entry against the bare-prefix table and every board's table.
  // OnlineOrdList is not shared, so its bare table is normally absent and is skipped by the
  // HasTable check.
  static const std::vector<AddedColumn> added = {{"FileList", Text("FileUrl")}, {"OnlineOrdList", Int("Handled")}};
  return added;
}

// ---- Running

// Schema changes are all or nothing: a failing statement leaves the database as it was.
void CreateTables(host::Connection& connection, const std::vector<Table>& tables) {
  for (const auto& table : tables) connection.CreateTable(table);
}

void AddRowZero(host::Connection& connection, std::string_view table) {
  // The NOT EXISTS guard makes a second run add nothing. Table names come only from the fixed
  // names passed by CreateSiteSchema and CreateCentralSchema.
  connection.Run("INSERT INTO " + std::string(table) + " (SId) SELECT '0' WHERE NOT EXISTS (SELECT 1 FROM " +
                 std::string(table) + " WHERE SId = '0')");
}

}  // namespace

bool IsModuleId(std::string_view id) {
  auto idChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  // Accepts ASCII letters, digits and "_" only, with at least one character: "News_12" passes,
  // while "" and "a-b" fail.
  return !id.empty() && std::all_of(id.begin(), id.end(), idChar);
}

void CreateSiteSchema(host::Connection& connection) {
  // The tables, row zero and the description table are created in one transaction.
  connection.RunInTransaction([&] {
    CreateTables(connection, SiteTables());
    AddRowZero(connection, "SysInfo");
    host::Catalog::CreateDescriptionTable(connection);
  });
}

void UpgradeSiteSchema(host::Connection& connection) {
  std::vector<std::string> boardIds;
  if (connection.HasTable("Board")) {
    // Board ids are read before the transaction opens. Ids that fail IsModuleId are skipped, so
    // they are never spliced into a table name.
    for (auto rs = connection.Execute("SELECT BoardId FROM Board"); !rs->EOF_(); rs->MoveNext()) {
      if (IsModuleId(rs->Field(0).toText())) boardIds.push_back(rs->Field(0).toText());
    }
  }
  connection.RunInTransaction([&] {
    // Tables introduced after a database was made are created only when absent.
    if (!connection.HasTable(host::kChangeStampsTable)) connection.CreateTable(ChangeStampsTable());
    if (!connection.HasTable(kGeneratedPagesTable)) connection.CreateTable(GeneratedPagesTable());
    if (!connection.HasTable(kGeneratedRowsTable)) connection.CreateTable(GeneratedRowsTable());
    for (const AddedColumn& added : AddedColumns()) {
      std::vector<std::string> tables{std::string(added.prefix)};
      // With boards "3" and "7", the FileUrl entry checks FileList, FileList3 and FileList7.
      for (const std::string& id : boardIds) tables.push_back(std::string(added.prefix) + id);
      for (const std::string& table : tables) {
        // Only existing tables that lack the column are altered, so an up-to-date database is left
        // unchanged.
        if (connection.HasTable(table) && !connection.HasColumn(table, added.column.name)) {
          connection.AddColumn(table, added.column);
        }
      }
    }
  });
}

std::vector<host::TableSpec> SiteDatabaseTables(host::Connection& connection) {
  std::vector<Table> tables = SiteTables();
  tables.push_back(host::Catalog::DescriptionTable());
  // Without a Board table, only the fixed site tables and the description table are listed.
  if (!connection.HasTable("Board")) return tables;
  for (auto rs = connection.Execute("SELECT BoardId, BoardType FROM Board"); !rs->EOF_(); rs->MoveNext()) {
    const std::string boardId = rs->Field(0).toText();
    const BoardKind* kind = BoardKinds::Find(rs->Field(1).toText());
    // Unknown kinds and bad ids are skipped rather than thrown, so one such Board row does not
    // stop the listing.
    if (!kind || !IsModuleId(boardId)) continue;
    for (auto prefix : ModulePrefixes(*kind)) tables.push_back(BoardModuleTable(Layout(prefix), boardId));
  }
  return tables;
}

void CreateCentralSchema(host::Connection& connection) {
  connection.RunInTransaction([&] {
    CreateTables(connection, CentralTables());
    AddRowZero(connection, "modSysInfo");
  });
}

void CreateModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  RequireId(boardId, "board id");
  std::vector<Table> tables;
  for (auto prefix : ModulePrefixes(FindBoardKind(boardType))) {
    tables.push_back(BoardModuleTable(Layout(prefix), boardId));
  }
  // A kind without tables opens no transaction.
  if (!tables.empty()) connection.RunInTransaction([&] { CreateTables(connection, tables); });
}

bool ModuleTablesExist(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  const auto names = ModuleTableNames(boardId, boardType);
  // all_of over an empty list is true, so a kind without tables always counts as existing.
  return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return connection.HasTable(name); });
}

void DropModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  const auto names = ModuleTableNames(boardId, boardType);
  // ModuleTableNames has already checked the id and the kind; an empty list means there is nothing
  // to drop.
  if (names.empty()) return;
  const BoardKind& kind = FindBoardKind(boardType);
  connection.RunInTransaction([&] {
    for (const auto& name : names) {
      // IF EXISTS lets a module whose tables were only partly created still be dropped.
      connection.Run("DROP TABLE IF EXISTS " + name);
      connection.Run("DELETE FROM " + host::Catalog::DescriptionTable().name + " WHERE table_name = ?", {name});
    }
    for (auto prefix : ModulePrefixes(kind)) {
      if (Layout(prefix).shared) {
        // For each shared layout, the board's rows in the bare-prefix table go as well.
        connection.Run("DELETE FROM " + std::string(prefix) + " WHERE oBoardId = ?", {boardId});
      }
    }
    // The comparison is by address: it is true only when Find returned the kOrderForm object
    // itself.
    if (&kind == &BoardKinds::kOrderForm) connection.Run("DELETE FROM OnlineOrd WHERE oBoardId = ?", {boardId});
  });
}

void AddOrderFieldColumn(host::Connection& connection, std::string_view boardId, std::string_view onlineOrdId) {
  RequireId(boardId, "board id");
  RequireId(onlineOrdId, "order field id");
  const std::string table = std::string(BoardKinds::kOrderForm.recordTable) + std::string(boardId);
  // This is the same "r_" + id name that OrderField::column gives the field.
  const std::string column = "r_" + std::string(onlineOrdId);
  connection.RunInTransaction([&] {
    // The HasColumn check keeps a repeated call from adding the column twice.
    if (!connection.HasColumn(table, column)) connection.AddColumn(table, Text(column));
  });
}

std::string TemplateInUse(host::Connection& connection) {
  auto id = connection.QueryValue("SELECT SiteModId FROM SysInfo WHERE SId = '0'");
  return id ? id->toText() : std::string();
}

namespace {

// A column of the template in use's "SysMod" language row; empty without one.
std::string LanguageRowValue(host::Connection& connection, std::string_view column) {
  // Read in Id order with the template asked of each row: a join would find the rows by template
  // and then sort them, on every page that shows the site's name.
  auto value = connection.QueryValue("SELECT l." + std::string(column) +
                                     " FROM BoardLan l WHERE l.LanFolder = 'SysMod' AND EXISTS (SELECT 1 FROM SysInfo s "
                                     "WHERE s.SId = '0' AND s.SiteModId = l.ModId) ORDER BY l.ID LIMIT 1");
  // The column name is spliced into the SQL; it is called here only with fixed names. ORDER BY
  // l.ID with LIMIT 1 takes the lowest-Id matching row.
  return value ? value->toText() : std::string();
}

}  // namespace

std::string SiteNameInUse(host::Connection& connection) { return LanguageRowValue(connection, "SiteName"); }

std::string SiteDescriptionInUse(host::Connection& connection) { return LanguageRowValue(connection, "SiteContent"); }

void StoreSiteSetting(host::Connection& connection, std::string_view key, std::string_view value) {
  connection.CreateTable(SiteSettingTable());
  // Asked, not told by changes(): on a connection that stamps its writes, a write outside a
  // transaction commits its change stamp right after it, and that is what changes() would count.
  if (connection.QueryValue("SELECT 1 FROM SiteSetting WHERE SettingKey = ?", {key})) {
    // Update-or-insert keeps one row per key as long as every write goes through this function.
    connection.Run("UPDATE SiteSetting SET SettingValue = ? WHERE SettingKey = ?", {value, key});
  } else {
    connection.Run("INSERT INTO SiteSetting (SettingKey, SettingValue) VALUES (?, ?)", {key, value});
  }
}

std::int64_t LoginGeneration(host::Connection& connection, std::string_view user) {
  if (!connection.HasTable("LoginGeneration")) return 0;
  const auto value = connection.QueryValue("SELECT Generation FROM LoginGeneration WHERE UserName = ?", {user});
  return value ? value->toInteger() : 0;
}

std::int64_t NextLoginGeneration(host::Connection& connection, std::string_view user) {
  std::int64_t next = 0;
  connection.RunInTransaction([&] {
    connection.CreateTable(LoginGenerationTable());
    connection.Run("UPDATE LoginGeneration SET Generation = Generation + 1 WHERE UserName = ?", {user});
    // changes() counts the rows the UPDATE touched, so 0 means the user has no row yet. With no
    // row the result is 1; a stored 4 becomes 5.
    if (connection.changes() == 0) {
      connection.Run("INSERT INTO LoginGeneration (UserName, Generation) VALUES (?, 1)", {user});
    }
    // The value is read back inside the same transaction, so it is the one just written.
    next = LoginGeneration(connection, user);
  });
  return next;
}

void RaiseLoginGeneration(host::Connection& connection, std::string_view user, std::int64_t atLeast) {
  connection.RunInTransaction([&] {
    // Returning from the lambda ends the transaction with no write. With a stored 7 and atLeast 5
    // nothing changes; with a stored 3 the row becomes 5.
    if (LoginGeneration(connection, user) >= atLeast) return;
    connection.CreateTable(LoginGenerationTable());
    // Delete then insert writes the row whether or not one existed.
    connection.Run("DELETE FROM LoginGeneration WHERE UserName = ?", {user});
    connection.Run("INSERT INTO LoginGeneration (UserName, Generation) VALUES (?, ?)", {user, Variant(atLeast)});
  });
}

void ReplaceKeepingLoginGenerations(const host::ConnectionPtr& connection, const std::string& path) {
  std::vector<std::pair<std::string, std::int64_t>> generations;
  if (connection->HasTable("LoginGeneration")) {
    // The generations are read before ReplaceFrom, which replaces the content that holds them.
    const auto rs = connection->Execute("SELECT UserName, Generation FROM LoginGeneration");
    for (; !rs->EOF_(); rs->MoveNext()) {
      generations.emplace_back(rs->Field("UserName").toText(), rs->Field("Generation").toInteger());
    }
  }
  connection->ReplaceFrom(path);
  // Each user read before the replace is raised back to at least the old value; users found only
  // in the restored file keep theirs.
  for (const auto& [user, generation] : generations) RaiseLoginGeneration(*connection, user, generation);
}

std::string StoredSiteSetting(host::Connection& connection, std::string_view key) {
  // The table is checked first, so a read never creates it.
  if (!connection.HasTable("SiteSetting")) return {};
  auto value = connection.QueryValue("SELECT SettingValue FROM SiteSetting WHERE SettingKey = ?", {key});
  return value ? value->toText() : std::string();
}

void ApplyStoredSiteSettings(const host::ConnectionPtr& connection, host::Application& application) {
  // The upgrade runs first so that the settings read, and the pages served after, meet a current
  // schema.
  UpgradeSiteSchema(*connection);
  if (!connection->HasTable("SiteSetting")) return;
  // ORDER BY Id applies the keys in the order their rows were inserted.
  const auto rs = connection->Execute("SELECT SettingKey, SettingValue FROM SiteSetting ORDER BY Id");
  // The application lock is held across every Set call in the loop.
  host::Application::ScopedLock lock(application);
  for (; !rs->EOF_(); rs->MoveNext()) application.Set(rs->Field("SettingKey").toText(), rs->Field("SettingValue").toText());
}

}  // namespace zefra
