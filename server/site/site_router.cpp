/*
 * Routes one request of a site. RunPage keeps the page's host objects bound while Route runs, and
 * turns exceptions into 503 or 500 answers. Route tries its answerers in a fixed order: message
 * pages, verification image, login page, back office, downloads, address forms, document pages and
 * files, stopping at the first that answers and otherwise writing a 404 page. ServeBackOffice runs
 * BackOfficeRoutes::Check once and acts on its refusal. MayStream asks the same check, so a page
 * streams only when nothing is refused.
 */
#include "server/site/site_router.h"

#include <exception>
#include <utility>

#include "host/data/database_error.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/back_office_routes.h"
#include "server/back_office/manager_site_pages.h"
#include "server/session/redis_client.h"
#include "server/site/message_pages.h"
#include "server/site/settings_reload.h"
#include "server/site/site_paths.h"
#include "server/site/verification_image.h"

namespace zefra::server {

SiteRouter::SiteRouter(BackOfficeLogin& login, ManagerPages& managerPages, SiteAddresses& addresses,
                       SiteFiles& files, SiteDownloads& downloads, SiteDocumentPages& documents,
                       host::Application& application, std::string databasePath,
                       std::function<host::ConnectionPtr()> connection)
    : login_(login),
      managerPages_(managerPages),
      addresses_(addresses),
      files_(files),
      downloads_(downloads),
      documents_(documents),
      application_(application),
      databasePath_(std::move(databasePath)),
      connection_(std::move(connection)) {}

void SiteRouter::RunPage(SitePage& page) {
  if (page.unavailable) return;
  // The binding is held across the whole of Route and released when RunPage returns, including
  // after a caught exception.
  host::ContextBinding binding(page.context);
  try {
    Route(page, page.path);
  } catch (const host::ResponseEnd&) {
  } catch (const StoreUnavailable& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": " + e.what());
    page.Refuse(503, "Service unavailable\n");
  } catch (const host::DatabaseUnreachable& e) {
    // The database server is out of reach for now (one taking over from another): a retry may find it.
    host::Log(host::LogLevel::kError, "page " + page.path + ": " + e.what());
    page.Refuse(503, "Service unavailable\n");
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kError, "page " + page.path + ": " + e.what());
    // A streamed page that has begun keeps what it sent; the rest of its answer is cut.
    page.Refuse(500, "Internal server error\n");
  }
}

bool SiteRouter::MayStream(const SitePage& page) const {
  if (page.unavailable) return false;
  return BackOfficeRoutes::Check(BackOfficeRoutes::Find(page.path), *page.context.request, page.http->method,
                                 page.login, managerPages_) == BackOfficeRoutes::Refusal::kNone;
}

void SiteRouter::Route(SitePage& page, const std::string& path) {
  auto& request = *page.context.request;
  auto& response = *page.context.response;
  // The first answerer that claims the path ends routing, so a path the message pages take never
  // reaches the back office or the files.
  if (MessagePages::Render(path, request, response)) return;
  if (EqualsNoCase(path, VerificationImage::kPath)) {
    page.rawBody = VerificationImage::Answer(*page.context.session);
    page.contentType = VerificationImage::kContentType;
    page.noStore = true;
    return;
  }
  if (EqualsNoCase(path, BackOfficeLogin::kLoginPath)) {
    login_.LoginPage(request, response, page.http->remoteAddress, page.loginReserved);
    return;
  }
  // A back-office path that ServeBackOffice declines falls through to the addresses and files
  // below.
  if (SitePaths::IsBackOfficePath(path) && ServeBackOffice(page, path)) return;
  if (EqualsNoCase(path, SiteDownloads::kPath)) {
    if (!downloads_.Serve(page)) NotFound(page, path);
    return;
  }
  // Short-circuited in this order: static addresses, then rewritten, board and .asp forms.
  if (addresses_.ServeStaticAddress(page, path) || addresses_.ServeRewritten(page, path) ||
      addresses_.ServeBoardAddress(page, path) || addresses_.ServeAspAddress(page, path)) {
    return;
  }
  if (documents_.Serve(page, path) || files_.ServeFile(page, path)) return;
  NotFound(page, path);
}

void SiteRouter::NotFound(SitePage& page, const std::string& path) {
  page.status = 404;
  // The path comes from the request and is echoed into the page, so it is HTML-encoded first.
  page.context.response->Write("<html><body><h3>404</h3><p>" + host::Server::HTMLEncode(path) +
                               " was not found.</p></body></html>");
}

// Behind the login: a route of the back office once the one check has let it through, or a backup's download.
bool SiteRouter::ServeBackOffice(SitePage& page, const std::string& path) {
  using Refusal = BackOfficeRoutes::Refusal;
  auto& request = *page.context.request;
  const std::string& remoteAddress = page.http->remoteAddress;
  const BackOfficeRoutes::Route* route = BackOfficeRoutes::Find(path);
  const Refusal refusal = BackOfficeRoutes::Check(route, request, page.http->method, page.login, managerPages_);
  // kLogin is acted on before anything else, so a request without a valid login is redirected even
  // for paths that have no route.
  if (refusal == Refusal::kLogin) {
    page.context.response->Redirect(std::string(BackOfficeLogin::kLoginPath) + "?FromUrl=" + path);
    return true;
  }
  // With no route, the manager's static files are tried, then backups. A false return lets Route
  // go on.
  if (!route) {
    if (auto file = managerPages_.staticFiles().Find(path)) {
      page.file = std::move(file->physical);
      page.contentType = std::move(file->contentType);
      page.cacheControl = ManagerStaticFiles::kCacheControl;
      return true;
    }
    return files_.ServeBackup(page, path);
  }
  // A route with a page answers its own refusals, except kLogin, through managerPages_.Refuse.
  // Either way the answer is marked noStore.
  if (route->page) {
    if (refusal == Refusal::kNone) {
      // The reload object lives across Serve. It gets the database path only for the restore and
      // upload-backup pages, and an empty path otherwise.
      const bool restore =
          EqualsNoCase(path, ManagerSitePages::kRestorePath) || EqualsNoCase(path, ManagerSitePages::kUploadBackupPath);
      const SettingsReload reload(restore ? databasePath_ : std::string(), application_);
      auto served = managerPages_.Serve(route->page, page.login, connection_(), remoteAddress);
      page.status = served.status;
      if (!served.contentType.empty()) page.contentType = std::move(served.contentType);
      if (served.downloadBody) {
        page.rawBody = std::move(served.downloadBody);
        page.downloadName = std::move(served.downloadName);
      }
    } else {
      page.status = managerPages_.Refuse(refusal == Refusal::kPostOnly, path, page.login, connection_(),
                                         remoteAddress);
    }
    page.noStore = true;
    return true;
  }
  if (refusal == Refusal::kPostOnly) {
    page.Refuse(405, "This operation takes a POST\n");
    return true;
  }
  if (refusal == Refusal::kToken) {
    host::Log(host::LogLevel::kWarning, "back-office operation " + path + " from " + remoteAddress +
                                            " refused: missing or wrong token");
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  // BakOrGet counts as a restore only when the form's sType is "GET"; any other call gives the
  // reload an empty path.
  const bool restore = EqualsNoCase(path, "/manager/BakOrGet") && request.Form("sType") == "GET";
  const SettingsReload reload(restore ? databasePath_ : std::string(), application_);
  BackOfficeRoutes::Call(*route, connection_());
  return true;
}

}  // namespace zefra::server
