#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace zefra::server {

// When each site of a set last had a request, kept in a file beside the set (DIR/.zefra-last-requests,
// or the site list's own path + ".last-requests"), so that `zefra sites` shows it while the server
// runs and after it has stopped. The server writes the file now and then; a site never asked for
// since the set was first served has no line.
//
// Each line: Unix seconds, a tab, the site folder's absolute path.
class SiteActivity {
 public:
  using LastRequests = std::map<std::string, std::int64_t>;  // folder path -> Unix seconds

  // The file of a set served from folder `dir` (isList false) or from the list file `dir` (true).
  static std::string FileOf(const std::string& set, bool isList);
  // Empty when there is no file yet; a line that is not "SECONDS\tPATH" is skipped and logged.
  static LastRequests Load(const std::string& file);
  // Replaces the file whole. Throws zefra::Error when it cannot be written.
  static void Save(const std::string& file, const LastRequests& lastRequests);
};

}  // namespace zefra::server
