#pragma once
#include <zip.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/core/dispatch.h"

namespace tarn {

// Unpacks a zip archive into a folder. The settings stay after Process, for
// a further call. Entries that would land outside the folder (a "..", an
// absolute path, a link leading out) are refused with a message line.
// MaxUnpackedBytes and MaxUnpackedRatio (0: none) bound what one run writes:
// in all, and per byte of the archive file once more than 1 MB is written.
// The bytes are counted as they are written, whatever the entries declare.
class comUnZip final : public zefra::Dispatchable {
 public:
  const zefra::DispatchTable& dispatchTable() const override;

  // A missing target folder is reported in MSG only; a missing or damaged
  // archive, a wrong password or a disk error throws zefra::Error with the
  // engine's message, leaving no partly written file behind.
  void Process();

 private:
  struct Run;

  static zefra::DispatchTable BuildTable();
  void unpack(const std::filesystem::path& target);
  void extractEntry(Run& run, zip_uint64_t index);
  void makeFolder(Run& run, const std::string& name, const std::filesystem::path& relative, zip_uint64_t index);
  void extractLink(Run& run, const std::string& name, const std::filesystem::path& dest, zip_uint64_t index);
  void extractFile(Run& run, const std::filesystem::path& dest, zip_uint64_t index);
  void copyEntry(Run& run, zip_file_t* file, int fd, const std::filesystem::path& dest) const;
  void refuse(const std::string& name);

  std::string fileName_;
  std::string password_;
  std::string objDir_;
  bool overWriteExist_ = true;
  std::string wildcard_ = "*.*";
  bool recurseDirs_ = true;
  bool force2CreateObjDir_ = false;
  std::uint64_t maxUnpackedBytes_ = 0;
  std::uint64_t maxUnpackedRatio_ = 0;
  std::vector<std::string> messages_;
};

}  // namespace tarn
