#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zefra::server {

// The back office's static files (the rich-text editor's script, styles and
// licence) at addresses under kPrefix, for the logged-in owner only: files
// of the folder Folder() of a type this class knows, sent with its UTF-8
// content type and kept by the browser a day (they change only with the
// program). Names starting with "." and paths leading out are never served.
// Thread safety: immutable after construction; any thread may call Find.
class ManagerStaticFiles {
 public:
  static constexpr std::string_view kPrefix = "/manager/static/";
  static constexpr const char* kCacheControl = "private, max-age=86400";

  explicit ManagerStaticFiles(std::string folder);

  // ZEFRA_MANAGER_STATIC when set, else the installed "manager/static" or the project's.
  static std::string Folder();

  struct File {
    std::string physical;
    std::string contentType;
  };
  // The file that the normalised site path `path` names; nothing when it is no such file.
  std::optional<File> Find(std::string_view path) const;

 private:
  std::string folder_;  // links resolved; empty when the folder is missing
};

}  // namespace zefra::server
