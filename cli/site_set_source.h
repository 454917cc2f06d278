#pragma once
#include <string>
#include <vector>

#include "server/sites/site_folders.h"

namespace zefra::cli {

// The sites a command works on, as `zefra serve` takes them: the site folders under a folder
// (`--sites DIR`) or the folders a list file names (`--site-list FILE`).
struct SiteSetSource {
  std::string folder;
  std::string listFile;

  bool isList() const { return !listFile.empty(); }
  // The folder or the list file, absolute.
  std::string shown() const;
  // Every site with its site.toml read (hosts, or the problem). Throws UsageError when the
  // folder or the list cannot be read.
  std::vector<server::SiteFolder> Load() const;
  // The file in which the server keeps each site's last request.
  std::string activityFile() const;
};

}  // namespace zefra::cli
