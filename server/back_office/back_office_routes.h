#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/data/connection.h"
#include "host/host_objects.h"
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// Every address of the back office behind its login, in one table: the pages
// of the browser back office (ManagerPages, one handler each, matched in any
// letter case) and the back-office operations (each one call of a back-office
// component, created by name and handed the site connection through Main, as
// the back-office pages made it; the action after the last "/" is matched as
// written). A route that changes the site answers only a POST carrying the
// login's form token, so that a link, a picture or a form on another page
// cannot start it; an operation takes the token on any POST. A streamed
// operation (static generation, backups, updates) may run long and asks the
// site for its own pages: it runs on a thread of its own, not the server's
// pool.
// Thread safety: the table is read-only; every member may run on many threads
// at once. Call runs on the request's thread with its host objects bound.
class BackOfficeRoutes {
 public:
  // Where an operation's argument comes from.
  struct Argument {
    enum Kind { kText, kField, kTemplateInUse } kind;
    const char* value = "";  // the text, or the request field's name
  };

  struct Route {
    std::string_view path;
    ManagerPages::Handler page = nullptr;  // a page of the browser back office; else an operation:
    const char* progId = nullptr;          // the component called
    const char* method = nullptr;          // and its method
    std::vector<Argument> arguments;
    bool changes = false;   // POST only, with the token
    bool streamed = false;  // long: runs on a thread of its own, its flushes sent as they come
  };

  // What the request is refused with before its route runs.
  enum class Refusal {
    kNone,
    kLogin,     // no back-office login: led to the login page
    kPostOnly,  // a route that changes, asked for without a POST: 405
    kToken,     // a POST without this login's form token: 403
  };

  static std::span<const Route> All();
  // The route at `path`; null when `path` is none of them.
  static const Route* Find(std::string_view path);
  // Whether the route at `path` is streamed; false for any other address. Costs no allocation.
  static bool IsStreamed(std::string_view path);

  // The one check of a request to a back-office address (`route` its route, or null): the login
  // cookie, then the method and the form token that the route asks for.
  static Refusal Check(const Route* route, const host::Request& request, std::string_view method,
                       const std::string& login, const ManagerPages& pages);

  // Runs operation `route` (one that is no page) on the page bound to this thread.
  static void Call(const Route& route, const host::ConnectionPtr& connection);
};

}  // namespace zefra::server
