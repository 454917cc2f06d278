#pragma once
#include <string>

#include "host/data/connection.h"
#include "host/host_objects.h"

namespace zefra::server {

// The back-office operations reachable over HTTP: each address under
// "/manager/" names one call of a back-office component (created by name,
// handed the site connection through Main), as the back-office pages made it.
// Operations that change the site answer only a POST, so that a link or a
// picture on another page cannot start them. The caller has checked the
// administrator's login and, for a POST to an operation (IsRoute), the
// login's form token. Runs on the request's thread with its host objects bound.
// A streamed operation (static generation) may run long and asks the site for
// its own pages: it must run on a thread of its own, not the server's pool.
class BackOfficeRoutes {
 public:
  enum class Outcome { kNotARoute, kServed, kPostOnly };

  // Whether the operation at `path` is streamed (see above); false for any other address.
  static bool IsStreamed(const std::string& path);
  // Whether `path` is one of these operations.
  static bool IsRoute(const std::string& path);
  static Outcome Serve(const std::string& path, const std::string& method, const host::ConnectionPtr& connection);
};

}  // namespace zefra::server
