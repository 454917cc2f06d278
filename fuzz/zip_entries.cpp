// Zip archives from the input unpacked through the archive layer, in a
// folder of the scratch site: damaged archives are an error, never a crash,
// and nothing lands outside the target folder (no file beside it, no link
// leading out of it).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/com_un_zip.h"
#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"

namespace fs = std::filesystem;
using zefra::fuzz::FuzzSite;

namespace {

// Entries escaping by up to three ".." still land in the run folder, where they are seen.
void RequireConfined(const fs::path& run, const fs::path& target) {
  for (const auto& entry : fs::directory_iterator(run / "a")) {
    FuzzSite::Require(entry.path().filename() == "b", "nothing lands beside the target folder");
  }
  for (const auto& entry : fs::directory_iterator(run)) {
    FuzzSite::Require(entry.path().filename() == "a" || entry.path().filename() == "in.zip",
                      "nothing lands above the target folder");
  }
  if (!fs::is_directory(target)) return;  // not made: the settings asked for an existing folder
  const fs::path inside = fs::weakly_canonical(target);
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    if (!entry.is_symlink()) continue;
    std::error_code loop;
    const fs::path resolved = fs::weakly_canonical(entry.path(), loop);
    if (loop) continue;  // a link that resolves nowhere (a loop) leads nowhere either
    const auto relative = resolved.lexically_relative(inside);
    FuzzSite::Require(!relative.empty() && *relative.begin() != "..", "no link leads out of the target folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fs::path run = FuzzSite::Get().FreshRun();
  const fs::path target = run / "a" / "b" / "c";
  fs::create_directories(target.parent_path());
  const fs::path archive = run / "in.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data + 1),
                                                 static_cast<std::streamsize>(size - 1));

  // The first byte picks the settings a caller may give.
  const std::uint8_t settings = data[0];
  const auto unzip = std::make_shared<tarn::comUnZip>();
  unzip->put("FileName", archive.string());
  unzip->put("ObjDir", target.string());
  unzip->put("OverWriteExist", (settings & 1) != 0);
  unzip->put("RecurseDirs", (settings & 2) != 0);
  unzip->put("Force2CreateObjDir", (settings & 4) == 0);
  unzip->put("wildcard", (settings & 8) != 0 ? "*.htm" : "*.*");
  try {
    unzip->Process();
  } catch (const zefra::Error&) {
  }
  unzip->get("MSG");
  RequireConfined(run, target);
  return 0;
}
