/*
 * Answers a site path with a file on disk. ServeFile maps the path, turns a folder into its first
 * index page and hands a plain file to SendFile, which sets page.file only once
 * SitePaths::IsServable agrees. ServeBackup answers GET downloads of backups. A false return lets
 * the caller answer 404; true means the page holds an answer, a refusal included.
 */
#include "server/site/site_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "backoffice/site_archive.h"
#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"
#include "server/http/content_types.h"

namespace fs = std::filesystem;

namespace zefra::server {

bool SiteFiles::ServeFile(SitePage& page, const std::string& path) {
  std::string physical;
  try {
    physical = page.context.server->MapPath(path);
  } catch (const Error& e) {
    host::Log(host::LogLevel::kInfo, "refused " + path + ": " + e.what());
    // A path that MapPath rejects still counts as answered: returning true with 403 keeps the
    // caller from writing a 404 page.
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  if (fs::is_directory(physical)) {
    // Index names are tried in this order and the first regular file wins, so a folder holding
    // both Default.asp and index.html runs the .asp page.
    for (const char* index : {"Default.asp", "index.html", "default.html"}) {
      if (fs::is_regular_file(fs::path(physical) / index)) {
        // The folder address may lack its slash: "/news" becomes "/news/" and then
        // "/news/Default.asp".
        std::string base = path.back() == '/' ? path : path + "/";
        return EndsWithNoCase(index, ".asp") ? assembly_.ServeAsp(page, base + index, {})
                                             : ServeFile(page, base + index);
      }
    }
    return false;
  }
  if (!fs::is_regular_file(physical)) return false;
  return SendFile(page, physical, ContentTypeOf(physical));
}

bool SiteFiles::ServeBackup(SitePage& page, const std::string& path) {
  constexpr std::string_view kPrefix = "/manager/bak/";
  if (!StartsWithNoCase(path, kPrefix) || page.http->method == "POST") return false;
  const std::string name = path.substr(kPrefix.size());
  if (!SiteArchive::IsBackupName(name)) return false;
  // The file is looked up under /bak, which IsForbidden keeps from ordinary addresses, so backups
  // are reached only through this prefix.
  const std::string physical = page.context.server->MapPath("/bak/" + name);
  std::error_code ec;
  if (!fs::is_regular_file(physical, ec)) return false;
  page.file = physical;
  page.contentType = "application/zip";
  // The site's whole database is in it: no cache on the way may keep a copy.
  page.noStore = true;
  return true;
}

bool SiteFiles::SendFile(SitePage& page, const std::string& physical, std::string contentType) {
  // The check is made on the resolved file, so a link whose address passed is still refused when
  // it leads outside the site or to a forbidden file.
  if (!paths_.IsServable(physical)) {
    page.Refuse(403, "Forbidden\n");
    return true;
  }
  page.file = physical;
  page.contentType = std::move(contentType);
  return true;
}

}  // namespace zefra::server
