#pragma once
#include <string>

#include "server/site/page_assembly.h"
#include "server/site/site_page.h"
#include "server/site/site_paths.h"

namespace zefra::server {

// The file answers of a site: its static files (a folder by its index page),
// the back office's backup downloads, and any physical file an address stands
// for, each sent only when the file itself may be served (SitePaths).
// Thread safety: holds references only; every member may run on many threads at once.
class SiteFiles {
 public:
  SiteFiles(const SitePaths& paths, PageAssembly& assembly) : paths_(paths), assembly_(assembly) {}

  // The file or folder at site path `path`; false when there is none.
  bool ServeFile(SitePage& page, const std::string& path);
  // A backup of the site ("/manager/bak/<name>.zip"), for the administrator to keep elsewhere.
  bool ServeBackup(SitePage& page, const std::string& path);
  // Sends the file `physical` as `contentType`, or refuses it (403) when it may not be served.
  bool SendFile(SitePage& page, const std::string& physical, std::string contentType);

 private:
  const SitePaths& paths_;
  PageAssembly& assembly_;
};

}  // namespace zefra::server
