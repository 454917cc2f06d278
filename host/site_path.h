#pragma once
#include <string>
#include <string_view>

namespace zefra::host {

// Maps a site path ("/main/abc/x.html", "\bak\") to a physical path under the
// site root. Either separator is accepted; names of existing files and folders
// match without regard to letter case; ".." never climbs above the root, and a
// symbolic link that leads out of the root is refused with zefra::Error.
// Stateless: any thread may call these.
std::string MapSitePath(const std::string& siteRoot, std::string_view sitePath);

// True when `physical` lies inside `siteRoot` once links are followed.
bool IsInsideRoot(const std::string& siteRoot, const std::string& physical);

}  // namespace zefra::host
