/*
 * Packs files into an archive. AddFiles queues patterns, and Process runs pack, which removes an
 * old archive when OverWriteExist is set, opens it with ZIP_CREATE and passes each pattern to
 * addPattern. addPattern picks addFolder, addLink or addEmptyFolder, and addFolder walks sorted
 * folder contents, calling addFile for matching regular files. The file sources and the link
 * targets kept in Run are read only when zip_close runs at the end of pack. Process then resets
 * every setting except the message lines.
 */
#include "archive/com_zip.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <system_error>

#include "archive/archive_support.h"
#include "host/core/error.h"

namespace fs = std::filesystem;
using zefra::Variant;

namespace tarn {
namespace {

// zlib's own default, the level Info-ZIP uses too.
constexpr zip_uint32_t kDeflateLevel = 6;

// Follows links. Gives 0 when stat fails, and that 0 is stored as the date.
std::time_t ModificationTime(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

std::time_t LinkModificationTime(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Whether the link's target, read against the folder holding the link, stays
// inside `base`. Read by the names alone, as an unpacker places it.
bool LeadsInside(const fs::path& base, const fs::path& link, const fs::path& target) {
  // Example: with base "site", link "site/a/l" and target "../b", the path normalizes to site/b,
  // which is "b" relative to site and so inside. A target of "../../x" gives "../x" and counts as
  // outside. An empty result means no relative path exists.
  if (target.empty() || target.is_absolute()) return false;
  const fs::path resolved =
      (link.parent_path() / target).lexically_normal().lexically_relative(base.lexically_normal());
  return !resolved.empty() && *resolved.begin() != "..";
}

// directory_iterator order is unspecified; sorting by name gives the same entry order on every
// run.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator()};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

// Adds `source` (null when making it failed) under `entryName`, replacing an
// entry of that name; the index of the entry.
zip_uint64_t AddEntry(zip_t* archive, zip_source_t* source, const std::string& entryName) {
  // On failure zip_file_add leaves the source to the caller, so it is freed here. ZIP_FL_OVERWRITE
  // lets a repeated name replace the older entry.
  if (!source) throw zefra::Error(ZipErrorText(archive));
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    throw zefra::Error(ZipErrorText(archive));
  }
  return static_cast<zip_uint64_t>(index);
}

}  // namespace

// State of one pack call: archive is borrowed from pack's handle, and archivePath lets addFolder
// skip the archive itself. A deque keeps earlier link targets in place as it grows, which a vector
// would not.
struct comZip::Run {
  zip_t* archive;
  fs::path archivePath;
  fs::path base;  // the folder the current pattern's entries are named from
  // The engine reads a link's target at closing time: kept here until then, in place.
  std::deque<std::string> linkTargets;
  long long filesPacked = 0;
};

const zefra::DispatchTable& comZip::dispatchTable() const {
  static const zefra::DispatchTable table = BuildTable();
  return table;
}

zefra::DispatchTable comZip::BuildTable() {
  return zefra::DispatchBuilder<comZip>("comZip")
      .property("FileName", [](comZip& o) { return Variant(o.fileName_); },
                [](comZip& o, const Variant& v) { o.fileName_ = v.toText(); })
      .property("Password", [](comZip& o) { return Variant(o.password_); },
                [](comZip& o, const Variant& v) { o.password_ = v.toText(); })
      .method("AddFiles", &comZip::AddFiles)
      .method("Process", &comZip::Process)
      .property("OverWriteExist", [](comZip& o) { return Variant(o.overWriteExist_); },
                [](comZip& o, const Variant& v) { o.overWriteExist_ = v.toBool(); })
      .property("MSG", [](comZip& o) { return Variant(TakeMessageLines(o.messages_)); })
      .property("RecurseDirs", [](comZip& o) { return Variant(o.recurseDirs_); },
                [](comZip& o, const Variant& v) { o.recurseDirs_ = v.toBool(); })
      .build();
}

void comZip::AddFiles(const Variant& value) { patterns_.push_back(value.toText()); }

// reset runs after success and failure alike; it leaves the message lines alone.
void comZip::Process() {
  try {
    pack();
  } catch (const std::exception&) {
    messages_.push_back("Err occur while processing...");
  }
  reset();
}

void comZip::reset() {
  fileName_.clear();
  password_.clear();
  patterns_.clear();
  overWriteExist_ = true;
  recurseDirs_ = true;
}

void comZip::pack() {
  if (fileName_.empty()) throw zefra::Error("no archive named");
  fs::path archivePath = LocalPath(fileName_);
  std::error_code ec;
  // Packing into an old archive that could not be removed would mix its
  // entries into the new one.
  if (overWriteExist_ && fs::exists(fs::symlink_status(archivePath, ec))) {
    // A folder at the archive path is never removed. Because of symlink_status, a link there is
    // removed itself rather than its target.
    if (fs::is_directory(fs::symlink_status(archivePath, ec)) || !fs::remove(archivePath, ec)) {
      throw zefra::Error("cannot delete " + archivePath.string());
    }
  }
  int code = 0;
  // With OverWriteExist off, an existing archive is opened and added to.
  ZipHandle archive(zip_open(archivePath.c_str(), ZIP_CREATE, &code));
  if (!archive) throw zefra::Error(ZipErrorText(code));
  Run run{archive.get(), archivePath, {}, {}};
  for (const auto& pattern : patterns_) addPattern(run, pattern);
  // On failure the handle still discards the archive. release() comes only after success, because
  // zip_close has already freed it by then.
  if (zip_close(archive.get()) != 0) throw zefra::Error(ZipErrorText(archive.get()));
  archive.release();
  messages_.push_back("Files Compressed: " + std::to_string(run.filesPacked));
}

// "dir/*.*" and "dir/*.htm" take matching files of dir, stored relative to
// dir; a pattern naming a folder takes that folder whole, under its own name.
void comZip::addPattern(Run& run, const std::string& pattern) {
  // An empty pattern names nothing; it must not fall back to the working folder.
  if (pattern.empty()) return;
  // "d:\site\*.htm" gives mask "*.htm" and folder d:/site. "site/" gives an empty mask and takes
  // all of site with no prefix. A bare name uses the working folder.
  fs::path path = LocalPath(pattern);
  std::string mask = path.filename().string();
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Links are judged against this folder, so for "site/pages" a link inside pages may lead to a
  // sibling under site.
  run.base = folder;
  std::error_code ec;
  // Tested before is_directory, which follows links, so a link to a folder is packed as a link.
  if (!mask.empty() && !HasWildcards(mask) && fs::is_symlink(path, ec)) {
    addLink(run, path, mask);
  } else if (mask.empty()) {
    addFolder(run, folder, "", "*.*");
  } else if (!HasWildcards(mask) && fs::is_directory(path, ec)) {
    if (fs::is_empty(path, ec)) {
      addEmptyFolder(run, path, mask + "/");
    } else {
      addFolder(run, path, mask + "/", "*.*");
    }
  } else {
    addFolder(run, folder, "", mask);
  }
}

// A missing path, or one that is not a folder, adds nothing. The mask filters only file and link
// names; subfolders are entered whatever their names, and each entry is named by the prefix plus
// its path below.
void comZip::addFolder(Run& run, const fs::path& folder, const std::string& prefix, const std::string& mask) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  for (const auto& entry : SortedEntries(folder)) {
    std::string name = prefix + entry.path().filename().string();
    if (entry.is_symlink()) {
      if (MatchesWildcard(mask, entry.path().filename().string())) addLink(run, entry.path(), name);
    } else if (entry.is_directory()) {
      if (!recurseDirs_) continue;
      if (!fs::is_empty(entry.path())) {
        addFolder(run, entry.path(), name + "/", mask);
      } else if (mask == "*.*" || mask == "*") {
        // Empty folders belong to "all files" of a tree, not to a narrower pattern.
        addEmptyFolder(run, entry.path(), name + "/");
      }
    } else if (entry.is_regular_file() && MatchesWildcard(mask, entry.path().filename().string())) {
      // When the archive already exists inside the packed folder, it is not packed into itself.
      // The cheap name test runs first.
      bool isArchiveItself = entry.path().filename() == run.archivePath.filename() &&
                             fs::equivalent(entry.path(), run.archivePath, ec);
      if (!isArchiveItself) addFile(run, entry.path(), name);
    }
  }
}

void comZip::addFile(Run& run, const fs::path& file, const std::string& entryName) {
  messages_.push_back(file.string());
  const zip_uint64_t at = AddEntry(run.archive, zip_source_file(run.archive, file.c_str(), 0, -1), entryName);
  if (zip_set_file_compression(run.archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      (!password_.empty() && zip_file_set_encryption(run.archive, at, ZIP_EM_AES_256, password_.c_str()) != 0)) {
    throw zefra::Error(ZipErrorText(run.archive));
  }
  StoreModificationTime(run.archive, at, ModificationTime(file));
  ++run.filesPacked;
}

void comZip::addLink(Run& run, const fs::path& link, const std::string& entryName) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || !LeadsInside(run.base, link, target)) {
    messages_.push_back("Link leading out left out: " + link.string());
    return;
  }
  messages_.push_back(link.string());
  const std::string& bytes = run.linkTargets.emplace_back(target.string());
  const zip_uint64_t at =
      AddEntry(run.archive, zip_source_buffer(run.archive, bytes.data(), bytes.size(), 0), entryName);
  // S_IFLNK | 0777 in the upper 16 bits is the Unix mode layout that comUnZip reads back; the
  // target is stored uncompressed.
  constexpr zip_uint32_t kLinkAttributes = static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;
  if (zip_set_file_compression(run.archive, at, ZIP_CM_STORE, 0) != 0 ||
      zip_file_set_external_attributes(run.archive, at, 0, ZIP_OPSYS_UNIX, kLinkAttributes) != 0) {
    throw zefra::Error(ZipErrorText(run.archive));
  }
  StoreModificationTime(run.archive, at, LinkModificationTime(link));
  ++run.filesPacked;
}

void comZip::addEmptyFolder(Run& run, const fs::path& folder, const std::string& entryName) {
  // An existing entry of that name is reused rather than added twice, and only its date is set.
  // Empty folders do not count toward filesPacked.
  zip_int64_t index = zip_name_locate(run.archive, entryName.c_str(), 0);
  if (index < 0) index = zip_dir_add(run.archive, entryName.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) throw zefra::Error(ZipErrorText(run.archive));
  StoreModificationTime(run.archive, static_cast<zip_uint64_t>(index), ModificationTime(folder));
}

}  // namespace tarn
