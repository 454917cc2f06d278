// A template package as the back office installs one: the archive unpacked
// through the archive service (loaded by name, as the installer loads it)
// into the template's folder, then each page of it read as a page template,
// includes and tags. A damaged package is an error, never a crash; refused
// entries are reported and not written; nothing lands outside the folder;
// every tag found lies inside its page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/archive_service.h"
#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"
#include "host/text.h"
#include "server/site/page_template.h"

namespace fs = std::filesystem;
using zefra::fuzz::FuzzSite;

namespace {

bool IsPage(const fs::path& path) {
  const std::string extension = path.extension().string();
  return zefra::EqualsNoCase(extension, ".htm") || zefra::EqualsNoCase(extension, ".html") ||
         zefra::EqualsNoCase(extension, ".asp");
}

void ReadPages(FuzzSite& site, const fs::path& folder) {
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file() || !IsPage(it->path())) continue;
    const std::string sitePath = "/" + it->path().lexically_relative(site.root()).generic_string();
    try {
      const auto page = zefra::server::PageTemplate::Load(site.server(), sitePath, it->path().string());
      for (const auto& tag : page->tags()) {
        FuzzSite::Require(tag.position + tag.length <= page->text().size(), "a tag lies inside its page");
      }
    } catch (const zefra::Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSite& site = FuzzSite::Get();
  const fs::path run = site.FreshRun();
  const fs::path folder = run / "Templates" / "T001";
  fs::create_directories(folder);
  const fs::path package = run / "T001.zip";
  std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  std::error_code ec;
  try {
    const auto unpacked =
        zefra::ArchiveService::Unpack(package.string(), folder.string(), zefra::host::ArchiveSettings{});
    // A refused name says nothing of where it would have landed ("/" or a
    // name of a file written too), so what is counted is what was written:
    // the folder holds no file or link beyond those the unpacker extracted.
    if (!unpacked.refused.empty()) {
      long long written = 0;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory(ec) || entry.is_symlink(ec)) ++written;
      }
      FuzzSite::Require(written <= unpacked.files, "a refused entry is not written");
    }
  } catch (const zefra::Error&) {
  }
  for (const auto& entry : fs::directory_iterator(run)) {
    FuzzSite::Require(entry.path().filename() == "Templates" || entry.path() == package,
                      "nothing lands beside the template folder");
  }
  for (const auto& entry : fs::directory_iterator(run / "Templates")) {
    FuzzSite::Require(entry.path() == folder, "nothing lands beside the template folder");
  }
  ReadPages(site, folder);
  return 0;
}
