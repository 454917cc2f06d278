#pragma once
#include <string>

#include "host/data/connection.h"

namespace zefra::cli {

// Fills a new site with the demo company site: its template under
// "/main/1001/", boards of every kind with categories and records, and the
// board folders built from the template's page sets. Run once, by `zefra init`,
// on the connection it made.
void BuildDemoSite(const std::string& siteRoot, const host::ConnectionPtr& connection, const std::string& templateSource);

// The demo template shipped with the program (ZEFRA_DEMO_TEMPLATE overrides it).
std::string DemoTemplateFolder();

}  // namespace zefra::cli
