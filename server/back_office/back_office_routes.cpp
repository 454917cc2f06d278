/*
 * Holds the back office's table of routes and the lookups and checks over it. Routes() builds the
 * table once, as a function-local static of Page and Operation entries. All hands the table out,
 * Find scans it in order with Matches, and IsStreamed reads one flag of the route found. A request
 * first goes through Check, which looks at the cookie, then the method, then the form token. An
 * operation route then goes through Call, which creates its component, gives it the connection
 * through Main, and calls the route's method with arguments built from the route's list.
 */
#include "server/back_office/back_office_routes.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/site_schema.h"
#include "host/core/dispatch.h"
#include "host/text.h"
#include "server/back_office/back_office_login.h"
#include "server/back_office/manager_account_pages.h"
#include "server/back_office/manager_board_pages.h"
#include "server/back_office/manager_category_pages.h"
#include "server/back_office/manager_content_pages.h"
#include "server/back_office/manager_site_pages.h"
#include "server/back_office/manager_visitor_pages.h"

namespace zefra::server {
namespace {

using Route = BackOfficeRoutes::Route;
using Argument = BackOfficeRoutes::Argument;

// A browser page: only the handler is set, and progId, method and arguments stay empty, so Call
// must not be given this route.
Route Page(std::string_view path, ManagerPages::Handler handler, bool changes, bool streamed = false) {
  return {path, handler, nullptr, nullptr, {}, changes, streamed};
}

// An operation: no handler, so Check treats it as an operation and asks for the form token on
// every POST; `arguments` are passed to `method` in the order given here.
Route Operation(std::string_view path, const char* progId, const char* method, std::vector<Argument> arguments,
                bool changes, bool streamed = false) {
  return {path, nullptr, progId, method, std::move(arguments), changes, streamed};
}

// Function-local static, built on first use; C++ makes that first build happen once even when
// several threads ask at the same time, and the table is only read afterwards.
const std::vector<Route>& Routes() {
  // Find returns the first match, so order matters only when two paths have the same length and
  // compare equal. "/manager" and "/manager/" are separate entries because matching never trims a
  // trailing slash.
  static const std::vector<Route> routes = {
      // The pages of the browser back office.
      Page("/manager", &ManagerPages::Home, false),
      Page("/manager/", &ManagerPages::Home, false),
      Page("/manager/index.asp", &ManagerPages::Home, false),
      Page("/manager/password.asp", &ManagerAccountPages::PasswordForm, false),
      Page("/manager/password_save.asp", &ManagerAccountPages::PasswordSave, true),
      Page("/manager/settings.asp", &ManagerAccountPages::SettingsForm, false),
      Page("/manager/settings_save.asp", &ManagerAccountPages::SettingsSave, true),
      Page("/manager/boards.asp", &ManagerBoardPages::List, false),
      Page("/manager/board_edit.asp", &ManagerBoardPages::EditForm, false),
      Page("/manager/board_add.asp", &ManagerBoardPages::Add, true),
      Page("/manager/board_update.asp", &ManagerBoardPages::Update, true),
      Page("/manager/board_display.asp", &ManagerBoardPages::ToggleDisplay, true),
      Page("/manager/board_delete.asp", &ManagerBoardPages::Delete, true),
      Page("/manager/content.asp", &ManagerContentPages::List, false),
      Page("/manager/content_edit.asp", &ManagerContentPages::EditForm, false),
      Page("/manager/content_save.asp", &ManagerContentPages::Save, true),
      Page("/manager/content_delete.asp", &ManagerContentPages::Delete, true),
      Page("/manager/editor_picture.asp", &ManagerContentPages::EditorPicture, true),
      Page("/manager/categories.asp", &ManagerCategoryPages::List, false),
      Page("/manager/category_add.asp", &ManagerCategoryPages::Add, true),
      Page("/manager/category_update.asp", &ManagerCategoryPages::Update, true),
      Page("/manager/category_delete.asp", &ManagerCategoryPages::Delete, true),
      Page(BackOfficeLogin::kLogoutPath, &ManagerAccountPages::Logout, true),
      Page("/manager/guestbook.asp", &ManagerVisitorPages::Guestbook, false),
      Page("/manager/guest_display.asp", &ManagerVisitorPages::GuestDisplay, true),
      Page("/manager/guest_reply.asp", &ManagerVisitorPages::GuestReply, true),
      Page("/manager/guest_delete.asp", &ManagerVisitorPages::GuestDelete, true),
      Page("/manager/guest_bulk.asp", &ManagerVisitorPages::GuestBulk, true),
      Page("/manager/orders.asp", &ManagerVisitorPages::Orders, false),
      Page("/manager/order_view.asp", &ManagerVisitorPages::OrderView, false),
      Page("/manager/order_handled.asp", &ManagerVisitorPages::OrderHandled, true),
      Page("/manager/order_delete.asp", &ManagerVisitorPages::OrderDelete, true),
      Page("/manager/order_bulk.asp", &ManagerVisitorPages::OrderBulk, true),
      Page("/manager/orders_csv.asp", &ManagerVisitorPages::OrdersCsv, false),
      Page("/manager/questionnaires.asp", &ManagerVisitorPages::Questionnaires, false),
      Page("/manager/selsitemod.asp", &ManagerSitePages::Templates, false),
      // Long: it waits for the template server, its progress sent as it goes.
      Page("/manager/template_install.asp", &ManagerSitePages::InstallTemplate, true, true),
      Page("/manager/controlslist.asp", &ManagerSitePages::Tags, false),
      Page("/manager/controlsclass.asp", &ManagerSitePages::TagEditor, false),
      Page("/manager/generate.asp", &ManagerSitePages::Generation, false),
      Page("/manager/bakorget.asp", &ManagerSitePages::Backups, false),
      // Long, as the operation BakOrGet: off the request threads.
      Page(ManagerSitePages::kRestorePath, &ManagerSitePages::Restore, true, true),
      Page(ManagerSitePages::kUploadBackupPath, &ManagerSitePages::UploadBackup, true, true),
      Page("/manager/updates.asp", &ManagerSitePages::Updates, false),
      // The operations.
      Operation("/manager/SelectSysMod", "zefraDll.Manager", "SelectSysMod", {}, true),
      Operation("/manager/SelSiteMod/VIEW", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "VIEW"}}, false),
      Operation("/manager/SelSiteMod/SEL", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "SEL"}}, true),
      Operation("/manager/SelSiteMod/SAVEAS", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "SAVEAS"}}, true),
      Operation("/manager/SelSiteMod/UPLOAD", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "UPLOAD"}}, true),
      Operation("/manager/SelSiteMod/RECREATE", "zefraDll.Manager", "SelSiteMod",
                {{Argument::kText, "RECREATE"}}, true),
      Operation("/manager/SelSiteMod/DELETE", "zefraDll.Manager", "SelSiteMod", {{Argument::kText, "DELETE"}}, true),
      Operation("/manager/ControlsPost", "zefraDll.Manager", "ControlsPost", {{Argument::kTemplateInUse}}, true),
      Operation("/manager/RequestForm", "zefraDll.Manager", "RequestForm", {}, false),
      Operation("/manager/ControlsSet", "zefraDll.Manager", "ControlsSet", {{Argument::kTemplateInUse}}, true),
      Operation("/manager/ControlsSet_NEW", "zefraDll.Manager", "ControlsSet_NEW", {{Argument::kTemplateInUse}}, true),
      Operation("/manager/ControlsSet_CHO", "zefraDll.Manager", "ControlsSet_CHO", {{Argument::kTemplateInUse}}, true),
      Operation("/manager/ControlsSet_DEL", "zefraDll.Manager", "ControlsSet_DEL", {{Argument::kTemplateInUse}}, true),
      Operation("/manager/ControlsExtBuy", "zefraDll.Manager", "ControlsExtBuy", {}, true),
      // Long: they run off the request threads (UpdCheck shows each download as it starts).
      Operation("/manager/BakOrGet", "zefraDll.Manager", "BakOrGet", {}, true, true),
      Operation("/manager/UpdCheck", "zefraDll.Manager", "UpdCheck", {}, true, true),
      Operation("/manager/ControlsClassContent", "zefraDll.ControlsClass", "ControlsClassContent",
                {{Argument::kField, "ColtrolsType"}, {Argument::kField, "ColtrolsTypeSec"}}, false),
      Operation("/manager/newControlsClassContent", "zefraDll.ControlsClass", "newControlsClassContent",
                {{Argument::kField, "ColtrolsType"}, {Argument::kField, "ColtrolsTypeSec"}}, false),
      // One batch of static pages. Its closing script asks for the next batch by reloading the
      // address, so it answers a GET: it only writes again what the site serves anyway.
      Operation("/manager/CreateHtmlContent", "zefraDll.CreateHtmlContent", "MainContent",
                {{Argument::kField, "ClassType"},
                 {Argument::kField, "num_content"},
                 {Argument::kField, "split_content"},
                 {Argument::kField, "newId"},
                 {Argument::kTemplateInUse}},
                false, true),
      // The background answers of the back-office pages, one address per answer.
      Operation("/manager/tivra_ajax/BoardContent", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "BoardContent"}}, false),
      Operation("/manager/tivra_ajax/GetColtrolsTypeSecVal", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "GetColtrolsTypeSecVal"}}, false),
      Operation("/manager/tivra_ajax/clkSelDiyMod", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "clkSelDiyMod"}}, false),
      Operation("/manager/tivra_ajax/ord_SELS", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "ord_SELS"}}, false),
      Operation("/manager/tivra_ajax/ord_SELR", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "ord_SELR"}}, false),
      Operation("/manager/tivra_ajax/ord_SELC", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "ord_SELC"}}, false),
      Operation("/manager/tivra_ajax/ord_TEXT", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "ord_TEXT"}}, false),
      Operation("/manager/tivra_ajax/ord_TXTA", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "ord_TXTA"}}, false),
      Operation("/manager/tivra_ajax/clkSelMod", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "clkSelMod"}}, false),
      Operation("/manager/tivra_ajax/AgainCreateHTML", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "AgainCreateHTML"}}, true),
      Operation("/manager/tivra_ajax/create_index", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "create_index"}}, true, true),
      Operation("/manager/tivra_ajax/create_changed", "zefraDll.tivra_ajax", "MainContent",
                {{Argument::kText, "create_changed"}}, true, true),
  };
  // The reference, and any pointer to an element, stays valid for the rest of the program, so Find
  // can return a plain pointer into it.
  return routes;
}

// Pages are compared whole without letter case. Operations are compared in two parts, split at the
// candidate's last '/'.
bool Matches(const Route& candidate, std::string_view path) {
  // Equal length is required first, which rejects most candidates cheaply. It also means that both
  // prefixes cut at `cut` have the same length and line up.
  if (path.size() != candidate.path.size()) return false;
  // Example: "/MANAGER/Boards.ASP" matches the page "/manager/boards.asp".
  if (candidate.page) return EqualsNoCase(path, candidate.path);
  // The action is compared exactly, as SelSiteMod does; the rest without letter case.
  const auto cut = candidate.path.find_last_of('/');
  // The suffix starts at the '/'. Example: "/manager/selsitemod/VIEW" matches
  // "/manager/SelSiteMod/VIEW", but "/manager/SelSiteMod/view" matches nothing, since "/view"
  // differs from "/VIEW".
  return EqualsNoCase(path.substr(0, cut), candidate.path.substr(0, cut)) &&
         path.substr(cut) == candidate.path.substr(cut);
}

}  // namespace

// The span views the static vector, so it stays valid after the call returns.
std::span<const Route> BackOfficeRoutes::All() { return Routes(); }

// A linear scan over the whole table, with no index; it returns the first route whose Matches
// holds.
const Route* BackOfficeRoutes::Find(std::string_view path) {
  for (const Route& candidate : Routes()) {
    if (Matches(candidate, path)) return &candidate;
  }
  return nullptr;
}

// An unknown path gives a null route and so false.
bool BackOfficeRoutes::IsStreamed(std::string_view path) {
  const Route* route = Find(path);
  return route && route->streamed;
}

// The checks run in a fixed order, and the first one that fails decides the refusal.
BackOfficeRoutes::Refusal BackOfficeRoutes::Check(const Route* route, const host::Request& request,
                                                  std::string_view method, const std::string& login,
                                                  const ManagerPages& pages) {
  // Only the cookie's presence is tested here; whether the login is still valid is settled by the
  // caller through `login`. This comes before the route test, so even an unknown address without
  // the cookie is sent to the login page.
  if (request.Cookie(BackOfficeLogin::kCookieName).empty()) return Refusal::kLogin;
  // An unknown address that has a cookie passes, and the caller decides what to answer for it.
  if (!route) return Refusal::kNone;
  // The comparison is exact, so a lowercase "post" does not count as a POST.
  const bool post = method == "POST";
  // Example: a GET of "/manager/board_add.asp" gives kPostOnly. The token is tested only on a
  // POST, and then only for a route that changes the site or for any operation. So a POST to
  // "/manager/boards.asp" (a page that changes nothing) needs no token, while a POST to
  // "/manager/SelSiteMod/VIEW" (an operation that changes nothing) does.
  if (route->changes && !post) return Refusal::kPostOnly;
  // A change is made only for a form of this login's pages: another site can make the
  // browser post with the cookie, not with the token.
  if (post && (route->changes || !route->page) && !pages.FormTokenValid(request, login)) return Refusal::kToken;
  // Reached by any GET of a route that changes nothing, and by any POST that either needs no token
  // or carried a valid one.
  return Refusal::kNone;
}

// Precondition: `route` is an operation. A page route has a null progId and method.
void BackOfficeRoutes::Call(const Route& route, const host::ConnectionPtr& connection) {
  // The request, the response and the server all come from the context bound to this thread, so
  // Call must run on the request's own thread.
  const host::HostContext& page = host::CurrentContext();
  // The component is created fresh by its name for every call. Nothing is kept between requests.
  ObjectPtr component = page.server->CreateObject(route.progId);
  // Main must come first: it hands the component the site connection, wrapped as an object, before
  // the route's method runs.
  component->call("Main", {Variant(ObjectPtr(connection))});
  // The arguments are built in the route's order, one Variant each.
  std::vector<Variant> arguments;
  for (const Argument& argument : route.arguments) {
    switch (argument.kind) {
      // kText passes the route's fixed text, for example "VIEW" for "/manager/SelSiteMod/VIEW".
      case Argument::kText: arguments.emplace_back(argument.value); break;
      // kField passes the request item named by `value`; ControlsClassContent, for example, gets
      // the items "ColtrolsType" and "ColtrolsTypeSec".
      case Argument::kField: arguments.emplace_back(page.request->Item(argument.value)); break;
      // kTemplateInUse looks up, through this connection, the template the site currently uses, at
      // the moment of the call.
      case Argument::kTemplateInUse: arguments.emplace_back(TemplateInUse(*connection)); break;
    }
  }
  // The method is called by its name from the route table.
  const Variant result = component->call(route.method, arguments);
  // An empty result writes nothing, since the component may have written to the response itself.
  // Any other result is written as text after everything already sent.
  if (!result.isEmpty()) page.response->Write(result.toText());
}

}  // namespace zefra::server
