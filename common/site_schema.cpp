#include "common/site_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/core/error.h"
#include "host/core/variant.h"
#include "host/data/sql_dialect.h"

namespace zefra {
namespace {

// ---- Column and table descriptions

enum class Kind {
  Id,       // the growing row id
  Text,     // TEXT COLLATE NOCASE, empty by default
  Integer,  // counters and flags
  Number,   // prices and amounts: whole or fractional
  Date,     // "YYYY-MM-DD HH:MM:SS", null until set
  Stamp,    // a date that defaults to the local time of the insert
};

struct Column {
  std::string name;
  Kind kind;
  std::string fallback;  // default text (Text) or literal (Integer); empty means the kind's default
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> indexed;
};

Column RowId(std::string name = "Id") { return {std::move(name), Kind::Id, {}}; }
Column Text(std::string name, std::string fallback = {}) { return {std::move(name), Kind::Text, std::move(fallback)}; }
Column Int(std::string name, std::string fallback = "0") { return {std::move(name), Kind::Integer, std::move(fallback)}; }
Column Number(std::string name) { return {std::move(name), Kind::Number, {}}; }
Column DateCol(std::string name) { return {std::move(name), Kind::Date, {}}; }
Column Stamp(std::string name) { return {std::move(name), Kind::Stamp, {}}; }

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

std::vector<Column> Join(std::initializer_list<std::vector<Column>> parts) {
  std::vector<Column> columns;
  for (const auto& part : parts) columns.insert(columns.end(), part.begin(), part.end());
  return columns;
}


std::string Declaration(const Column& column) {
  switch (column.kind) {
    case Kind::Id: return column.name + " INTEGER PRIMARY KEY AUTOINCREMENT";
    case Kind::Text: return column.name + " TEXT COLLATE NOCASE DEFAULT " + host::QuoteSqlText(column.fallback);
    case Kind::Integer: return column.name + " INTEGER DEFAULT " + column.fallback;
    case Kind::Number: return column.name + " NUMERIC DEFAULT 0";
    case Kind::Date: return column.name + " DATETIME";
    case Kind::Stamp: return column.name + " DATETIME DEFAULT (datetime('now','localtime'))";
  }
  return column.name;
}

std::string CreateStatements(const Table& table) {
  std::string sql = "CREATE TABLE IF NOT EXISTS " + table.name + " (\n";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    sql += "  " + Declaration(table.columns[i]) + (i + 1 < table.columns.size() ? ",\n" : "\n");
  }
  sql += ");\n";
  for (const auto& column : table.indexed) {
    sql += "CREATE INDEX IF NOT EXISTS ix_" + table.name + "_" + column + " ON " + table.name + " (" + column + ");\n";
  }
  return sql;
}

// ---- Tables kept in both databases

Table ControlsTable() {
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

Table UpdLogTable(const char* flag) {
  return {"UpdLog",
          Join({{RowId(), Text("LogId"), DateCol("UpdTime")}, Texts({"UpdContent", "UpdFileName"}), {Int(flag)}}),
          {"LogId", "UpdTime"}};
}

// ---- Module tables: prefix + board id per board, bare prefix shared by all boards of a kind

std::vector<Column> CategoryColumns(std::string_view) {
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
  return Join({Texts({"ProId", "ProBoardId", "ProName", "ProContent", "ProSize"}),
               {Stamp("CreateTime"), Stamp("UpdTime")},
               Ints({"IsDisplay", "tuijian", "paixu", "ProClk"})});
}

std::vector<Column> GuestColumns(std::string_view owner) {
  return Join({{Text("GuestId"), Text("GuestBoardId"), Text("pGuestId", "0"), Text("oBoardId", std::string(owner))},
               Texts({"withBoard", "withProId", "txtName", "txtWebSiteUrl", "txtTitle", "txtBody"}),
               {Stamp("GuestDate")},
               Ints({"IsDisplay", "paixu", "tuijian", "click", "reNum"})});
}

std::vector<Column> OrderColumns(std::string_view owner) {
  return {Text("FreedId"), Text("FreedIP"), Text("oBoardId", std::string(owner)), Stamp("FreedTime")};
}

struct ModuleLayout {
  std::string_view prefix;
  std::vector<Column> (*columns)(std::string_view owner);
  std::vector<std::string> indexed;
  bool shared;  // also kept under the bare prefix, with the owning board in oBoardId
};

const std::vector<ModuleLayout>& ModuleLayouts() {
  static const std::vector<ModuleLayout> layouts = {
      {"ns_Board", CategoryColumns, {"BoardId", "parentId"}, true},
      {"NewsList", NewsColumns, {"NewsId", "NewsBoardId"}, true},
      {"ProBoard", CategoryColumns, {"BoardId", "parentId"}, true},
      {"ProList", ProductColumns, {"ProId", "ProBoardId"}, true},
      {"FileBoard", CategoryColumns, {"BoardId", "parentId"}, true},
      {"FileList", FileColumns, {"ProId", "ProBoardId"}, true},
      {"GuestBoard", CategoryColumns, {"BoardId", "parentId"}, false},
      {"GuestList", GuestColumns, {"GuestId", "GuestBoardId", "pGuestId"}, false},
      {"OnlineOrdList", OrderColumns, {"FreedId"}, false},
  };
  return layouts;
}

const ModuleLayout& Layout(std::string_view prefix) {
  const auto& layouts = ModuleLayouts();
  return *std::find_if(layouts.begin(), layouts.end(), [&](const ModuleLayout& l) { return l.prefix == prefix; });
}

Table BoardModuleTable(const ModuleLayout& layout, std::string_view boardId) {
  return {std::string(layout.prefix) + std::string(boardId),
          Join({{RowId()}, layout.columns(boardId)}),
          layout.indexed};
}

Table SharedModuleTable(const ModuleLayout& layout) {
  Table table{std::string(layout.prefix), Join({{RowId(), Text("oBoardId")}, layout.columns({})}), layout.indexed};
  table.indexed.insert(table.indexed.begin(), "oBoardId");
  return table;
}

struct BoardKind {
  std::string_view type;
  std::vector<std::string_view> prefixes;
};

const BoardKind& FindBoardKind(std::string_view boardType) {
  static const std::vector<BoardKind> kinds = {
      {"NewsInfo", {"ns_Board", "NewsList"}},   {"ProsInfo", {"ProBoard", "ProList"}},
      {"FileInfo", {"FileBoard", "FileList"}},  {"GuestInfo", {"GuestBoard", "GuestList"}},
      {"OnlineOrd", {"OnlineOrdList"}},         {"PageFile", {}},
      {"DiyUrl", {}},
  };
  for (const auto& kind : kinds) {
    if (EqualsNoCase(kind.type, boardType)) return kind;
  }
  throw Error("unknown board type \"" + std::string(boardType) + "\"");
}

void RequireId(std::string_view id, std::string_view what) {
  if (!IsModuleId(id)) {
    throw Error("invalid " + std::string(what) + " \"" + std::string(id) + "\": only letters, digits and _ are allowed");
  }
}

std::vector<std::string> ModuleTableNames(std::string_view boardId, std::string_view boardType) {
  RequireId(boardId, "board id");
  std::vector<std::string> names;
  for (auto prefix : FindBoardKind(boardType).prefixes) names.push_back(std::string(prefix) + std::string(boardId));
  return names;
}

// ---- Site tables

Table BoardTable() {
  return {"Board",
          Join({{RowId()},
                Texts({"BoardId", "BoardName", "BoardType", "BoardContent"}),
                {Text("IsDisplay", "显示"), Text("BoardFloat", "0"), Int("ProRanked"), Int("IsIndex")},
                Texts({"Targeted", "BoardLan"})}),
          {"BoardId", "BoardFloat", "BoardType"}};
}

Table SysInfoTable() { return {"SysInfo", {RowId(), Text("SId"), Text("SiteModId"), DateCol("CreateTime")}, {"SId"}}; }

Table SiteModTable() { return {"SiteMod", {RowId(), Text("ModId")}, {"ModId"}}; }

Table BoardLanTable() {
  return {"BoardLan",
          Join({{RowId("ID")},
                Texts({"LanName", "LanFolder", "ModId", "SiteName", "SiteBoardId", "PageTitle", "SiteKeyWord",
                       "SiteContent"})}),
          {"ModId"}};
}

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

std::vector<Table> SiteTables() {
  std::vector<Table> tables = {BoardTable(),         SysInfoTable(),       SiteModTable(),
                               BoardLanTable(),      ControlsTable(),      ControlsModTable(),
                               ControlsStyleTable(), ControlsClassTable(), UpdLogTable("IsUpd"),
                               OnlineOrdTable(),     QuestionnaireTable(), QuestionnaireDetailTable(),
                               FriendLinkTable()};
  for (const auto& layout : ModuleLayouts()) {
    if (layout.shared) tables.push_back(SharedModuleTable(layout));
  }
  return tables;
}

// ---- Central tables

std::vector<Table> CentralTables() {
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

// ---- Running

// Schema changes are all or nothing: a failing statement leaves the database as it was.
template <class Work>
void InTransaction(host::Connection& connection, Work&& work) {
  connection.ExecuteScript("BEGIN IMMEDIATE");
  try {
    work();
    connection.ExecuteScript("COMMIT");
  } catch (...) {
    if (sqlite3_get_autocommit(connection.handle()) == 0) connection.ExecuteScript("ROLLBACK");
    throw;
  }
}

void RunScript(host::Connection& connection, const std::string& script) {
  InTransaction(connection, [&] { connection.ExecuteScript(script); });
}

std::string Script(const std::vector<Table>& tables) {
  std::string script;
  for (const auto& table : tables) script += CreateStatements(table);
  return script;
}

std::string AddRowZero(std::string_view table) {
  return "INSERT INTO " + std::string(table) + " (SId) SELECT '0' WHERE NOT EXISTS (SELECT 1 FROM " +
         std::string(table) + " WHERE SId = '0');\n";
}

std::int64_t Count(host::Connection& connection, const std::string& sql) {
  const auto statement = connection.Prepare(sql);
  connection.Step(statement.get(), sql);
  return sqlite3_column_int64(statement.get(), 0);
}

std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + host::QuoteSqlText(name);
  return list;
}

}  // namespace

bool IsModuleId(std::string_view id) {
  auto idChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  return !id.empty() && std::all_of(id.begin(), id.end(), idChar);
}

void CreateSiteSchema(host::Connection& connection) {
  RunScript(connection,
            Script(SiteTables()) + AddRowZero("SysInfo") +
                "CREATE TABLE IF NOT EXISTS zefra_column_description (\n"
                "  table_name TEXT COLLATE NOCASE,\n"
                "  column_name TEXT COLLATE NOCASE,\n"
                "  description TEXT,\n"
                "  PRIMARY KEY (table_name, column_name)\n"
                ");\n");
}

void CreateCentralSchema(host::Connection& connection) {
  RunScript(connection, Script(CentralTables()) + AddRowZero("modSysInfo"));
}

void CreateModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  RequireId(boardId, "board id");
  std::vector<Table> tables;
  for (auto prefix : FindBoardKind(boardType).prefixes) tables.push_back(BoardModuleTable(Layout(prefix), boardId));
  if (!tables.empty()) RunScript(connection, Script(tables));
}

bool ModuleTablesExist(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  const auto names = ModuleTableNames(boardId, boardType);
  if (names.empty()) return true;
  const auto found = Count(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name COLLATE NOCASE IN (" +
                                           NameList(names) + ")");
  return found == static_cast<std::int64_t>(names.size());
}

void DropModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType) {
  const auto names = ModuleTableNames(boardId, boardType);
  if (names.empty()) return;
  const std::string owner = host::QuoteSqlText(boardId);
  std::string script;
  for (const auto& name : names) script += "DROP TABLE IF EXISTS " + name + ";\n";
  script += "DELETE FROM zefra_column_description WHERE table_name IN (" + NameList(names) + ");\n";
  for (auto prefix : FindBoardKind(boardType).prefixes) {
    if (Layout(prefix).shared) script += "DELETE FROM " + std::string(prefix) + " WHERE oBoardId = " + owner + ";\n";
  }
  if (EqualsNoCase(boardType, "OnlineOrd")) script += "DELETE FROM OnlineOrd WHERE oBoardId = " + owner + ";\n";
  RunScript(connection, script);
}

void AddOrderFieldColumn(host::Connection& connection, std::string_view boardId, std::string_view onlineOrdId) {
  RequireId(boardId, "board id");
  RequireId(onlineOrdId, "order field id");
  const std::string table = "OnlineOrdList" + std::string(boardId);
  const std::string column = "r_" + std::string(onlineOrdId);
  InTransaction(connection, [&] {
    const auto present = Count(connection, "SELECT count(*) FROM pragma_table_info(" + host::QuoteSqlText(table) +
                                               ") WHERE name = " + host::QuoteSqlText(column) + " COLLATE NOCASE");
    if (present == 0) connection.ExecuteScript("ALTER TABLE " + table + " ADD COLUMN " + Declaration(Text(column)));
  });
}

}  // namespace zefra
