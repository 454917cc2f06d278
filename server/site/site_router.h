#pragma once
#include <functional>
#include <string>

#include "host/data/connection.h"
#include "host/host_objects.h"
#include "server/back_office/back_office_login.h"
#include "server/back_office/manager_pages.h"
#include "server/site/site_addresses.h"
#include "server/site/site_document_pages.h"
#include "server/site/site_downloads.h"
#include "server/site/site_files.h"
#include "server/site/site_page.h"

namespace zefra::server {

// Routes a request of the site to what answers it and runs that with the
// request's host objects bound: the message pages, the verification picture,
// the back-office login, the back office behind it (BackOfficeRoutes: the
// login, method and token checked once for every route), the address forms
// of the pages (SiteAddresses), the site's files (SiteFiles), else 404.
// Thread safety: holds references only; every member may run on many threads
// at once, each with its own page.
class SiteRouter {
 public:
  // `connection` gives the calling thread's connection to the site database at `databasePath`.
  SiteRouter(BackOfficeLogin& login, ManagerPages& managerPages, SiteAddresses& addresses, SiteFiles& files,
             SiteDownloads& downloads, SiteDocumentPages& documents, host::Application& application,
             std::string databasePath,
             std::function<host::ConnectionPtr()> connection);

  // Answers `page` into itself: an error on the way is logged and answered 500 (503 when a store
  // cannot be reached); an unavailable page is left as it is.
  void RunPage(SitePage& page);
  // Streams are few: only the logged-in administrator takes one, with the form token for a change.
  bool MayStream(const SitePage& page) const;

 private:
  void Route(SitePage& page, const std::string& path);
  bool ServeBackOffice(SitePage& page, const std::string& path);
  static void NotFound(SitePage& page, const std::string& path);

  BackOfficeLogin& login_;
  ManagerPages& managerPages_;
  SiteAddresses& addresses_;
  SiteFiles& files_;
  SiteDownloads& downloads_;
  SiteDocumentPages& documents_;
  host::Application& application_;
  const std::string databasePath_;
  const std::function<host::ConnectionPtr()> connection_;
};

}  // namespace zefra::server
