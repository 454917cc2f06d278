#pragma once
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/dispatch.h"

namespace tarn {

// Packs the files named by one or more patterns into a zip archive.
// The settings are reset after every Process; the message lines stay until
// MSG is read. A link is packed as a link (as Info-ZIP's "zip -y" does), never
// as what it points to; one that leads out of the folder the entries are
// named from is left out with a message line.
class comZip final : public zefra::Dispatchable {
 public:
  const zefra::DispatchTable& dispatchTable() const override;

  void AddFiles(const zefra::Variant& value);
  // Engine failures never reach the caller: they end in an error line of MSG.
  void Process();

 private:
  struct Run;

  static zefra::DispatchTable BuildTable();
  void pack();
  void addPattern(Run& run, const std::string& pattern);
  void addFolder(Run& run, const std::filesystem::path& folder, const std::string& prefix, const std::string& mask);
  void addFile(Run& run, const std::filesystem::path& file, const std::string& entryName);
  void addLink(Run& run, const std::filesystem::path& link, const std::string& entryName);
  static void addEmptyFolder(Run& run, const std::filesystem::path& folder, const std::string& entryName);
  void reset();

  std::string fileName_;
  std::string password_;
  bool overWriteExist_ = true;
  bool recurseDirs_ = true;
  std::vector<std::string> patterns_;
  std::vector<std::string> messages_;
};

}  // namespace tarn
