#include "server/back_office/back_office_routes.h"

#include <span>
#include <string_view>
#include <vector>

#include "common/site_schema.h"
#include "host/core/dispatch.h"
#include "host/text.h"

namespace zefra::server {
namespace {

// Where a call's arguments come from.
struct Argument {
  enum Kind { kText, kField, kTemplateInUse } kind;
  const char* value = "";  // the text, or the request field's name
};

struct Route {
  std::string_view path;
  const char* progId;
  const char* method;
  std::vector<Argument> arguments;
  bool changes;           // POST only
  bool streamed = false;  // long: runs on a thread of its own, its flushes sent as they come
};

const std::vector<Route>& Routes() {
  static const std::vector<Route> routes = {
      {"/manager/SelectSysMod", "zefraDll.Manager", "SelectSysMod", {}, true},
      {"/manager/SelSiteMod/VIEW", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "VIEW"}}, false},
      {"/manager/SelSiteMod/SEL", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "SEL"}}, true},
      {"/manager/SelSiteMod/SAVEAS", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "SAVEAS"}}, true},
      {"/manager/SelSiteMod/UPLOAD", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "UPLOAD"}}, true},
      {"/manager/SelSiteMod/RECREATE", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "RECREATE"}}, true},
      {"/manager/SelSiteMod/DELETE", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "DELETE"}}, true},
      {"/manager/ControlsPost", "zefraDll.Manager", "ControlsPost", {{Argument::kTemplateInUse}}, true},
      {"/manager/RequestForm", "zefraDll.Manager", "RequestForm", {}, false},
      {"/manager/ControlsSet", "zefraDll.Manager", "ControlsSet", {{Argument::kTemplateInUse}}, true},
      {"/manager/ControlsSet_NEW", "zefraDll.Manager", "ControlsSet_NEW", {{Argument::kTemplateInUse}}, true},
      {"/manager/ControlsSet_CHO", "zefraDll.Manager", "ControlsSet_CHO", {{Argument::kTemplateInUse}}, true},
      {"/manager/ControlsSet_DEL", "zefraDll.Manager", "ControlsSet_DEL", {{Argument::kTemplateInUse}}, true},
      {"/manager/ControlsExtBuy", "zefraDll.Manager", "ControlsExtBuy", {}, true},
      // Long: they run off the request threads (UpdCheck shows each download as it starts).
      {"/manager/BakOrGet", "zefraDll.Manager", "BakOrGet", {}, true, true},
      {"/manager/UpdCheck", "zefraDll.Manager", "UpdCheck", {}, true, true},
      {"/manager/ControlsClassContent", "zefraDll.ControlsClass", "ControlsClassContent",
       {{Argument::kField, "ColtrolsType"}, {Argument::kField, "ColtrolsTypeSec"}}, false},
      {"/manager/newControlsClassContent", "zefraDll.ControlsClass", "newControlsClassContent",
       {{Argument::kField, "ColtrolsType"}, {Argument::kField, "ColtrolsTypeSec"}}, false},
      // One batch of static pages. Its closing script asks for the next batch by reloading the
      // address, so it answers a GET: it only writes again what the site serves anyway.
      {"/manager/CreateHtmlContent", "zefraDll.CreateHtmlContent", "MainContent",
       {{Argument::kField, "ClassType"},
        {Argument::kField, "num_content"},
        {Argument::kField, "split_content"},
        {Argument::kField, "newId"},
        {Argument::kTemplateInUse}},
       false, true},
      // The background answers of the back-office pages, one address per answer.
      {"/manager/tivra_ajax/BoardContent", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "BoardContent"}},
       false},
      {"/manager/tivra_ajax/GetColtrolsTypeSecVal", "zefraDll.tivra_ajax", "MainContent",
       {{Argument::kText, "GetColtrolsTypeSecVal"}}, false},
      {"/manager/tivra_ajax/clkSelDiyMod", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "clkSelDiyMod"}},
       false},
      {"/manager/tivra_ajax/ord_SELS", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "ord_SELS"}}, false},
      {"/manager/tivra_ajax/ord_SELR", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "ord_SELR"}}, false},
      {"/manager/tivra_ajax/ord_SELC", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "ord_SELC"}}, false},
      {"/manager/tivra_ajax/ord_TEXT", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "ord_TEXT"}}, false},
      {"/manager/tivra_ajax/ord_TXTA", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "ord_TXTA"}}, false},
      {"/manager/tivra_ajax/clkSelMod", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "clkSelMod"}}, false},
      {"/manager/tivra_ajax/AgainCreateHTML", "zefraDll.tivra_ajax", "MainContent",
       {{Argument::kText, "AgainCreateHTML"}}, true},
      {"/manager/tivra_ajax/create_index", "zefraDll.tivra_ajax", "MainContent", {{Argument::kText, "create_index"}},
       true, true},
  };
  return routes;
}

const Route* FindRoute(std::string_view path) {
  for (const Route& candidate : Routes()) {
    // The action is compared exactly, as SelSiteMod does; the rest without letter case.
    const auto cut = candidate.path.find_last_of('/');
    if (path.size() == candidate.path.size() && EqualsNoCase(path.substr(0, cut), candidate.path.substr(0, cut)) &&
        path.substr(cut) == candidate.path.substr(cut)) {
      return &candidate;
    }
  }
  return nullptr;
}

}  // namespace

bool BackOfficeRoutes::IsStreamed(const std::string& path) {
  const Route* route = FindRoute(path);
  return route && route->streamed;
}

bool BackOfficeRoutes::IsRoute(const std::string& path) { return FindRoute(path) != nullptr; }

BackOfficeRoutes::Outcome BackOfficeRoutes::Serve(const std::string& path, const std::string& method,
                                                  const host::ConnectionPtr& connection) {
  const Route* route = FindRoute(path);
  if (!route) return Outcome::kNotARoute;
  if (route->changes && method != "POST") return Outcome::kPostOnly;

  const host::HostContext& page = host::CurrentContext();
  ObjectPtr component = page.server->CreateObject(route->progId);
  component->call("Main", {Variant(ObjectPtr(connection))});
  std::vector<Variant> arguments;
  for (const Argument& argument : route->arguments) {
    switch (argument.kind) {
      case Argument::kText: arguments.emplace_back(argument.value); break;
      case Argument::kField: arguments.emplace_back(page.request->Item(argument.value)); break;
      case Argument::kTemplateInUse: arguments.emplace_back(TemplateInUse(*connection)); break;
    }
  }
  const Variant result = component->call(route->method, arguments);
  if (!result.isEmpty()) page.response->Write(result.toText());
  return Outcome::kServed;
}

}  // namespace zefra::server
