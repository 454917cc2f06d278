#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/connection.h"
#include "host/host_objects.h"

namespace zefra {

// The tables of the site database and of the template server's central database.
//
// Every text column compares without regard to letter case (COLLATE NOCASE), as
// the original file database did; ids are text; each table has a growing
// numeric Id (ID) that is its row id. Each function runs as one transaction and
// may be run again on a database that already has the tables: nothing is lost.
//
// Board ids are spliced into table names (ns_Board12, NewsList12, ...), so every
// function that takes one refuses (zefra::Error) an id made of anything other
// than ASCII letters, digits and "_". Board types are those of BoardKinds
// (common/board_kinds.h), matched without regard to letter case; any other
// type is refused. The tables are declared through the connection, so the
// driver writes them in its own dialect.
//
// Threads: each function uses the connection it is given, on the caller's
// thread, with that connection's rule of one thread at a time.

// The record of the last static generation (backoffice/generation_record.h).
inline constexpr const char* kGeneratedPagesTable = "GeneratedPages";
inline constexpr const char* kGeneratedRowsTable = "GeneratedRows";
// The columns that count a record's views and downloads: written by visitors' requests, not by the site's
// owner, so no part of what the record says.
inline constexpr std::string_view kCountColumns[] = {"click", "ProClk"};

// Site settings, boards, templates, tags, order-form fields, questionnaires,
// friend links, the shared module tables and the column descriptions read by
// host::Catalog. Adds the settings row SId "0" when it is missing.
void CreateSiteSchema(host::Connection& connection);

// Adds to a database made by an earlier version the module columns added since
// (FileList's FileUrl, ...), so that no read path has to change the schema. Run
// before the first page is served and again after a restore (through
// ApplyStoredSiteSettings); nothing changes on an up-to-date database.
void UpgradeSiteSchema(host::Connection& connection);

// Every table that the site database needs, as the engine declares it: the
// site's own tables, the column descriptions and each board's module tables
// (by the Board rows; none when there is no Board table). For `zefra check`.
std::vector<host::TableSpec> SiteDatabaseTables(host::Connection& connection);

// The template server's tables; adds the row SId "0" of modSysInfo when missing.
void CreateCentralSchema(host::Connection& connection);

// The tables of one board's module: ns_Board<id> and NewsList<id> for "NewsInfo",
// ProBoard/ProList for "ProsInfo", FileBoard/FileList for "FileInfo",
// GuestBoard/GuestList for "GuestInfo", OnlineOrdList<id> for "OnlineOrd";
// none for "PageFile" and "DiyUrl".
void CreateModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType);

// The id of the template in use: SiteModId of the settings row SId "0"; empty without that row.
std::string TemplateInUse(host::Connection& connection);
// The site's name: SiteName of the template in use's language row "SysMod"; empty without one.
std::string SiteNameInUse(host::Connection& connection);
// The site's description: SiteContent of the same row; empty without one.
std::string SiteDescriptionInUse(host::Connection& connection);

// The site settings the pages read as application values ("("SysInfo")("stat_IsOpen")",
// ...) and that outlive the server: table SiteSetting, one row per key.
// Store adds or replaces the key's row (making the table in a database from
// before it); Apply first upgrades the schema (UpgradeSiteSchema: the server
// applies the settings when it starts and after a restore, before any page is
// read), then sets every stored key as an application value.
void StoreSiteSetting(host::Connection& connection, std::string_view key, std::string_view value);
// The stored value of the key; empty when there is none (or no table yet). Reads only.
std::string StoredSiteSetting(host::Connection& connection, std::string_view key);
void ApplyStoredSiteSettings(const host::ConnectionPtr& connection, host::Application& application);

// How often every back-office login of `user` was ended at once (at logout and
// at a password change): a login counts only under the generation it was issued
// in. Table LoginGeneration, one row per user; 0 before the first end. Next adds
// one (making the table in a database from before it) and returns the new value.
std::int64_t LoginGeneration(host::Connection& connection, std::string_view user);
std::int64_t NextLoginGeneration(host::Connection& connection, std::string_view user);
// Sets the generation of `user` to `atLeast` when it is lower (a restore brought back an older one).
void RaiseLoginGeneration(host::Connection& connection, std::string_view user, std::int64_t atLeast);
// Replaces the database's content with that of the database file at `path` (see
// Connection::ReplaceFrom) without taking any login generation back: logins ended
// since that copy was made stay ended.
void ReplaceKeepingLoginGenerations(const host::ConnectionPtr& connection, const std::string& path);

// Board and field ids become parts of table and column names: letters, digits and "_" only.
bool IsModuleId(std::string_view id);

// True when every module table of the board exists (always true for a type without tables).
bool ModuleTablesExist(host::Connection& connection, std::string_view boardId, std::string_view boardType);

// Removes a deleted board's module: its tables, their column descriptions, its rows
// in the shared module tables and, for an order form, its field definitions.
void DropModuleTables(host::Connection& connection, std::string_view boardId, std::string_view boardType);

// Adds the result column "r_" + onlineOrdId to the order form's OnlineOrdList<boardId>
// (nothing when it is there already). The field id must be an id as well.
void AddOrderFieldColumn(host::Connection& connection, std::string_view boardId, std::string_view onlineOrdId);

}  // namespace zefra
