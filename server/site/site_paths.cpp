/*
 * Holds the site's path rules. Segments splits on "/" and drops empty parts. NormalisePath,
 * IsForbidden and IsBackOfficePath judge an address as text. IsServable and IsWithin resolve a
 * physical file with links followed and map it back to a site path under the root, so the same
 * IsForbidden rules apply to wherever a link leads.
 */
#include "server/site/site_paths.h"

#include <filesystem>

#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {

std::vector<std::string> SitePaths::Segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Repeated and trailing slashes give empty parts, which are skipped: "//a//b/" yields {"a",
    // "b"}.
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::string> SitePaths::NormalisePath(const std::string& path) {
  std::string clean;
  // The path is split both before and after backslashes become "/", so "/a\..\b" is caught: its
  // one segment becomes "a/../b", and the ".." part rejects the whole path.
  for (const auto& segment : Segments(text::SanitizeUtf8(path))) {
    std::string s = segment;
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    for (const auto& part : Segments(s)) {
      if (part == ".." || part == ".") return std::nullopt;
      clean += "/" + part;
    }
  }
  if (clean.empty()) return std::string("/");
  // The raw input's trailing slash is put back, so "/news//" gives "/news/". An input of only
  // slashes has already returned "/".
  if (!path.empty() && path.back() == '/') clean += "/";
  return clean;
}

// By the address: the database folder, backups, the settings, and names starting with ".".
bool SitePaths::IsForbidden(const std::string& path) {
  auto parts = Segments(path);
  if (parts.empty()) return false;
  for (const auto& part : parts) {
    // Segments never yields an empty part, so front() is always defined here. A dotted part
    // forbids the path at any depth, as in "/img/.git/x".
    if (part.front() == '.') return true;
  }
  const std::string& first = parts.front();
  if (EqualsNoCase(first, "database") || EqualsNoCase(first, "bak")) return true;
  // site.toml and .tmp names are forbidden only at the top level: "/docs/site.toml" passes.
  if (parts.size() == 1 && (EqualsNoCase(first, "site.toml") || EndsWithNoCase(first, ".tmp"))) return true;
  return false;
}

bool SitePaths::IsBackOfficePath(const std::string& path) {
  const std::string lower = ToLowerAscii(path);
  return lower == "/manager" || lower.rfind("/manager/", 0) == 0;
}

// By the file itself, links followed: a link inside the site may lead to what its address could not name.
bool SitePaths::IsServable(const std::string& physical) const {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(physical, ec);
  if (ec) {
    host::Log(host::LogLevel::kWarning, "cannot resolve " + physical + ": " + ec.message());
    return false;
  }
  const fs::path relative = resolved.lexically_relative(canonicalRoot_);
  // An empty relative path, or one starting with "..", means the resolved file lies outside the
  // root. The root itself gives ".", a dotted part that IsForbidden then refuses.
  if (relative.empty() || *relative.begin() == "..") return false;
  std::string sitePath;
  for (const auto& part : relative) sitePath += "/" + part.string();
  return !IsForbidden(sitePath);
}

bool SitePaths::IsWithin(const std::string& physical, const std::string& physicalFolder) const {
  if (!IsServable(physical)) return false;
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(physical, ec);
  const fs::path folder = ec ? fs::path() : fs::weakly_canonical(physicalFolder, ec);
  if (ec) {
    host::Log(host::LogLevel::kWarning, "cannot resolve " + physicalFolder + ": " + ec.message());
    return false;
  }
  const fs::path relative = file.lexically_relative(folder);
  // The folder itself (".") does not count as lying within itself.
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace zefra::server
