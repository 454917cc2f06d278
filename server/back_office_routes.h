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
// administrator's login. Runs on the request's thread with its host objects bound.
class BackOfficeRoutes {
 public:
  enum class Outcome { kNotARoute, kServed, kPostOnly };

  static Outcome Serve(const std::string& path, const std::string& method, const host::ConnectionPtr& connection);
};

}  // namespace zefra::server
