#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::server {

// The path policy of a served site: how a request's path is normalised, which
// site paths are never served (by the address, and by the file an address
// leads to, links followed) and which belong to the back office.
// Thread safety: immutable after construction; every member may run on many
// threads at once.
class SitePaths {
 public:
  // `canonicalRoot`: the site folder, links resolved.
  explicit SitePaths(std::string canonicalRoot) : canonicalRoot_(std::move(canonicalRoot)) {}

  // The non-empty parts of `path` between its "/".
  static std::vector<std::string> Segments(std::string_view path);
  // `path` with "\\" read as "/" and repeated "/" merged, its trailing "/" kept;
  // null when a part is "." or "..".
  static std::optional<std::string> NormalisePath(const std::string& path);
  // True for a site path ("/bak/x.zip") the server never serves, whatever is there.
  static bool IsForbidden(const std::string& path);
  // "/manager" itself and everything under it, in any letter case.
  static bool IsBackOfficePath(const std::string& path);
  // False for a file (`physical`) outside the site folder or forbidden once its links are followed.
  bool IsServable(const std::string& physical) const;
  // True for a servable file (`physical`) that lies inside the folder `physicalFolder`, both with
  // their links followed.
  bool IsWithin(const std::string& physical, const std::string& physicalFolder) const;

 private:
  const std::string canonicalRoot_;
};

}  // namespace zefra::server
