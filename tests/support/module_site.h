#pragma once
#include <memory>
#include <string>

#include "render/web_function.h"
#include "tests/support/test_host.h"

namespace zefra::testing {

// A site database and a page for the module tag tests (news, products,
// downloads): boards and module tables are added by each test's fixture.
class ModuleSite {
 public:
  ModuleSite();

  // Runs one or more statements on the site database.
  void exec(const std::string& sql);
  // A Board row and, for a module kind, its module tables.
  void board(const std::string& id, const std::string& type, const std::string& name = "栏目");
  // A stored template under `key`, as the back office keeps it (entity form).
  void storedTemplate(const std::string& key, const std::string& text);
  void linkMode(const std::string& mode);
  // A tag instance on this page, handed the site connection.
  std::unique_ptr<WebFunction> tag();
  // The value of the first column of the first row of a query.
  std::string value(const std::string& sql);
  // The text of the help link that a tag shows for a module whose tables are gone.
  std::string missingTablesText();

  TempSite site;
  TestHost page{site.root().string()};
};

}  // namespace zefra::testing
