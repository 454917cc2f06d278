#pragma once
#include <memory>
#include <string>

#include "host/data/connection.h"
#include "host/data/recordset.h"

namespace zefra::server {

// The site's name as the back office shows and stores it (SiteName of the template's
// "SysMod" row in BoardLan), the templates the site has and its update log. The other
// stored settings (SiteSetting) and the template in use (SysInfo) belong to the schema
// code (StoreSiteSetting, TemplateInUse).
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class SiteSettingsRepository {
 public:
  explicit SiteSettingsRepository(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // The name of the site in the template in use; empty when there is none.
  std::string SiteName() const;
  // Every template of the site in the order of storing: ModId and its SiteName ("" without one).
  std::shared_ptr<host::Recordset> Templates() const;
  // The latest hundred updates, newest first: LogId, UpdTime, UpdContent, UpdFileName and
  // UpdState ("已应用" or "已下载").
  std::shared_ptr<host::Recordset> Updates() const;
  // Stores `name` as the site name of template `modId`, adding its "SysMod" row when missing;
  // two statements, run inside the caller's transaction.
  void StoreSiteName(const std::string& modId, const std::string& name);

 private:
  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
