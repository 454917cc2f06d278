#pragma once
#include <string>
#include <vector>

#include "host/site_config.h"

namespace zefra {

// The archive service ("tarn.zipsvr", loaded by name) as the engine's own
// code calls it. The service tells what happened only in its message lines;
// these read them, so that a failed run is never taken for success.
class ArchiveService {
 public:
  struct Unpacked {
    long long files = 0;
    // Entries the service left out because they would have landed outside the folder.
    std::vector<std::string> refused;
  };

  // Packs what the patterns name ("folder/*.*", a folder, a file) into `archive`,
  // replacing it; links go in as links, and those leading out are left out and
  // logged. Throws zefra::Error with the service's messages when packing failed.
  static long long Pack(const std::string& archive, const std::vector<std::string>& patterns);
  // Unpacks every entry of `archive` into `folder` (made when missing),
  // overwriting files of the same name. Throws zefra::Error when the archive
  // cannot be read, the folder cannot be made or the archive expands beyond
  // the limits (what it wrote so far stays in the folder).
  static Unpacked Unpack(const std::string& archive, const std::string& folder, const host::ArchiveSettings& limits);
};

}  // namespace zefra
