/*
 * Maps a site path onto a physical path under a site root: the path is split into segments with
 * "." and ".." resolved, each segment takes the letter case of an existing entry where one
 * matches, and the result is refused unless it stays inside the root after links are resolved.
 */
#include "host/site_path.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/core/error.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::host {
namespace {

std::vector<std::string> SplitSegments(std::string_view path) {
  std::vector<std::string> segments;
  std::string current;
  auto flush = [&] {
    // ".." on an empty list drops nothing, so "../../x" gives just ["x"].
    if (current == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!current.empty() && current != ".") {
      segments.push_back(current);
    }
    current.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  return segments;
}

}  // namespace

bool IsInsideRoot(const std::string& siteRoot, const std::string& physical) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(siteRoot, ec);
  if (ec) return false;
  fs::path target = fs::weakly_canonical(physical, ec);
  if (ec) return false;
  auto r = root.begin(), t = target.begin();
  // Each root component must match the target's component at the same place.
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // trailing separator of the root
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

std::string MapSitePath(const std::string& siteRoot, std::string_view sitePath) {
  fs::path result(siteRoot);
  bool exists = true;
  for (const auto& segment : SplitSegments(sitePath)) {
    std::string name = segment;
    // Once a segment is missing, nothing below it can exist, so later segments are used as given.
    if (exists) {
      if (auto found = text::FindNoCase(result, segment)) name = fs::path(*found).filename().string();
    }
    result /= name;
    std::error_code ec;
    exists = exists && fs::exists(result, ec);
  }
  std::string physical = result.string();
  if (!IsInsideRoot(siteRoot, physical)) {
    throw Error("path leaves the site folder: " + std::string(sitePath));
  }
  // A trailing separator marks a folder; it is kept as '/'.
  if (!sitePath.empty() && (sitePath.back() == '/' || sitePath.back() == '\\') && physical.back() != '/') {
    physical += '/';
  }
  return physical;
}

}  // namespace zefra::host
