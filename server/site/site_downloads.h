#pragma once
#include <functional>
#include <string_view>
#include <utility>

#include "host/data/connection.h"
#include "server/site/site_page.h"
#include "server/site/site_paths.h"

namespace zefra::server {

// The download address the download tags link to ("/main/DownLoad.asp?ProId=<record>&oBoardId=<board>"):
// sends a shown record's file from the site's upload folder under the record's name, or sends the
// visitor on to the record's outside http(s) address, and counts the download.
// Thread safety: holds references only; every member may run on many threads at once.
class SiteDownloads {
 public:
  static constexpr std::string_view kPath = "/main/DownLoad.asp";

  SiteDownloads(const SitePaths& paths, std::function<host::ConnectionPtr()> connection)
      : paths_(paths), connection_(std::move(connection)) {}

  // Answers the download the request names into `page`; false when there is no such shown
  // record of a download board or its file is missing (the caller answers 404).
  bool Serve(SitePage& page);

 private:
  const SitePaths& paths_;
  const std::function<host::ConnectionPtr()> connection_;
};

}  // namespace zefra::server
