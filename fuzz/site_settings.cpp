// The site settings file "/site.xml" read from any bytes: unreadable files
// are refused, never a crash; a file that loads (and is text in the encoding
// it is read in) saves, loads again and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "backoffice/site_settings_file.h"
#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"
#include "host/text.h"

namespace fs = std::filesystem;
using zefra::fuzz::FuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path run = FuzzSite::Get().FreshRun();
  const fs::path file = run / "site.xml";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  auto settings = zefra::SiteSettingsFile::Load(file.string());
  if (!settings) return 0;
  // A file read as UTF-8 that is no UTF-8 has no form to keep: it only must not crash.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.starts_with("<?xml") && !zefra::text::IsValidUtf8(bytes)) return 0;
  const fs::path first = run / "first.xml";
  const fs::path second = run / "second.xml";
  settings->Save(first.string());
  auto again = zefra::SiteSettingsFile::Load(first.string());
  FuzzSite::Require(again.has_value(), "a saved settings file loads again");
  again->Save(second.string());
  FuzzSite::Require(zefra::text::ReadFileBytes(first.string()) == zefra::text::ReadFileBytes(second.string()),
                    "saving what was loaded gives the same bytes");
  return 0;
}
