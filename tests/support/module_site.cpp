/*
 * Seeds a temporary site database and builds tag instances for the module tests. All of this goes
 * through the connection of the owned TempSite, while page supplies the application state and
 * configuration.
 */
#include "tests/support/module_site.h"

#include "common/site_schema.h"
#include "host/data/sql_dialect.h"

namespace zefra::testing {

ModuleSite::ModuleSite() = default;

void ModuleSite::exec(const std::string& sql) { site.connection()->ExecuteScript(sql); }

// Values are quoted with QuoteSqlText, and CreateModuleTables then adds the tables for the board's
// type.
void ModuleSite::board(const std::string& id, const std::string& type, const std::string& name) {
  exec("INSERT INTO Board (BoardId, BoardName, BoardType) VALUES (" + host::QuoteSqlText(id) + "," +
       host::QuoteSqlText(name) + "," + host::QuoteSqlText(type) + ")");
  CreateModuleTables(*site.connection(), id, type);
}

void ModuleSite::storedTemplate(const std::string& key, const std::string& text) {
  std::string stored = text;
  // Stores the template in entity form, so "<p>" becomes "&lt;p&gt;". The search resumes after the
  // inserted entity.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"<", "&lt;"}, {">", "&gt;"}}) {
    for (auto pos = stored.find(from); pos != std::string::npos; pos = stored.find(from, pos + to.size())) {
      stored.replace(pos, from.size(), to);
    }
  }
  exec("INSERT INTO Controls_Mod (mod_Content, mod_Content_val, modType) VALUES (" + host::QuoteSqlText(key) + "," +
       host::QuoteSqlText(stored) + ",'MOD')");
}

// Sets the stat_IsOpen entry under SysInfo in the page's application state.
void ModuleSite::linkMode(const std::string& mode) { page.application().Set("(\"SysInfo\")(\"stat_IsOpen\")", mode); }

std::unique_ptr<WebFunction> ModuleSite::tag() {
  auto t = std::make_unique<WebFunction>();
  // Wraps the site connection in the Variant that Main takes.
  Variant conn{ObjectPtr(site.connection())};
  t->Main(conn);
  return t;
}

std::string ModuleSite::value(const std::string& sql) {
  auto rs = site.connection()->Execute(sql);
  // Returns empty text when the query yields no rows.
  return rs->EOF_() ? std::string() : rs->Field(0).toText();
}

std::string ModuleSite::missingTablesText() {
  // Builds the message around the configured helpSiteAddress, so it follows the page's
  // configuration.
  return "Error:内容所对应的栏目被删除了,<a href='" + page.config().helpSiteAddress +
         "/detail.asp?autoId=2008121316525381' target='_blank'>查看帮助</a>";
}

}  // namespace zefra::testing
