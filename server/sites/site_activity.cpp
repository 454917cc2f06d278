/*
 * Keeps the time of each site's last request in a file. FileOf chooses where the file lives, and
 * Load parses it into a map from folder path to Unix seconds. Save writes the map back, one line
 * per site, replacing the whole file.
 */
#include "server/sites/site_activity.h"

#include <charconv>
#include <filesystem>
#include <fstream>

#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {

std::string SiteActivity::FileOf(const std::string& set, bool isList) {
  const fs::path path = fs::absolute(set).lexically_normal();
  if (isList) return path.string() + ".last-requests";
  return (path / ".zefra-last-requests").lexically_normal().string();
}

SiteActivity::LastRequests SiteActivity::Load(const std::string& file) {
  LastRequests lastRequests;
  std::ifstream in(file);
  if (!in) return lastRequests;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    std::int64_t seconds = 0;
    // Only the text before the tab is parsed. With no tab the range is empty and from_chars fails.
    // A line fails when it has no tab, starts with one, has anything but digits before it, or
    // nothing after it: "42\t/srv/a" gives "/srv/a" = 42.
    const auto [end, error] = std::from_chars(line.data(), line.data() + (tab == std::string::npos ? 0 : tab), seconds);
    if (tab == std::string::npos || tab == 0 || error != std::errc() || end != line.data() + tab || tab + 1 == line.size()) {
      // A damaged line loses one site's date, never the listing.
      host::Log(host::LogLevel::kWarning, "skipped a line of " + file + " that is not seconds, a tab and a path");
      continue;
    }
    // When a path appears twice, its last line wins.
    lastRequests[line.substr(tab + 1)] = seconds;
  }
  return lastRequests;
}

// The map's order writes lines sorted by path.
void SiteActivity::Save(const std::string& file, const LastRequests& lastRequests) {
  std::string bytes;
  for (const auto& [path, seconds] : lastRequests) {
    bytes += std::to_string(seconds);
    bytes += '\t';
    bytes += path;
    bytes += '\n';
  }
  text::ReplaceFile(file, bytes);
}

}  // namespace zefra::server
