/*
 * Serves the back office's own static files. The constructor resolves the folder once, and Find
 * maps a request path under kPrefix to a file in that folder along with its content type. Find
 * refuses unknown extensions, dot-names and ".." before touching the disk, then resolves links and
 * checks again that the result lies inside the folder.
 */
#include "server/back_office/manager_static_files.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "host/log.h"
#include "host/program_files.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// The editor's files are UTF-8, unlike a site's CP936 files (ContentTypeOf).
const char* ContentTypeOf(std::string_view name) {
  // Matched by case-sensitive suffix; the name must be longer than the extension, so a bare ".js"
  // has no type.
  static constexpr struct {
    std::string_view extension;
    const char* type;
  } kTypes[] = {
      {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},     {".svg", "image/svg+xml"},
      {".png", "image/png"},                     {".woff2", "font/woff2"},
  };
  for (const auto& type : kTypes) {
    if (name.size() > type.extension.size() && name.substr(name.size() - type.extension.size()) == type.extension) {
      return type.type;
    }
  }
  return nullptr;
}

}  // namespace

ManagerStaticFiles::ManagerStaticFiles(std::string folder) {
  std::error_code ec;
  // canonical resolves links and fails when the folder is missing; folder_ then stays empty, and
  // Find answers nothing.
  folder_ = fs::canonical(folder, ec).string();
  if (ec) {
    folder_.clear();
    host::Log(host::LogLevel::kError, "back-office static files not found in " + folder + ": " + ec.message());
  }
}

std::string ManagerStaticFiles::Folder() {
  // The environment variable takes precedence over the installed folder and the project's.
  if (const char* over = std::getenv("ZEFRA_MANAGER_STATIC")) return over;
  return host::DataFolder("manager/static", ZEFRA_MANAGER_STATIC_DIR);
}

std::optional<ManagerStaticFiles::File> ManagerStaticFiles::Find(std::string_view path) const {
  if (folder_.empty() || !StartsWithNoCase(path, kPrefix)) return std::nullopt;
  const std::string_view relative = path.substr(kPrefix.size());
  const char* type = ContentTypeOf(relative);
  // Refused before the disk is touched, e.g. "a/../b.js" for "..", "x/.hidden.css" for "/.", and
  // ".x.js" for its leading dot.
  if (!type || relative.find("..") != std::string_view::npos || relative.find("/.") != std::string_view::npos ||
      relative.starts_with('.')) {
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path physical = fs::canonical(fs::path(folder_) / relative, ec);
  if (ec || !fs::is_regular_file(physical, ec)) return std::nullopt;
  const std::string text = physical.string();
  // After links are resolved, the path must start with the folder and a slash: folder "/srv/s"
  // accepts "/srv/s/a.js" but not "/srv/sx/a.js".
  if (text.compare(0, folder_.size() + 1, folder_ + "/") != 0) return std::nullopt;
  return File{text, type};
}

}  // namespace zefra::server
