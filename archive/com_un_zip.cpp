/*
 * Unpacks one archive per Process call. Process checks or creates the target folder; unpack opens
 * the archive read-only and sends each entry, in index order, to extractEntry, which decodes the
 * name, refuses paths leaving the folder, applies the wildcard and hands off to makeFolder,
 * extractLink or extractFile. A Run holds the open archive, the resolved folder and counters for
 * the whole call, so copyEntry's limits bound the archive rather than one entry. Files and links
 * are written under a temporary name and renamed into place; folder dates are set once every entry
 * is done.
 */
#include "archive/com_un_zip.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/archive_support.h"
#include "host/core/error.h"

namespace fs = std::filesystem;
using zefra::Variant;

namespace tarn {
namespace {

constexpr std::size_t kCopyBufferSize = 1 << 16;
constexpr std::size_t kMaxLinkTarget = 4096;
// Small archives of very regular content (a page of blanks) expand far: the
// ratio limit counts only past this much.
constexpr std::uint64_t kRatioFreeBytes = 1 << 20;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// Walks by lead byte: a byte below 0x80 stands alone, and 0xC2–0xDF, 0xE0–0xEF and 0xF0–0xF4 take
// one, two or three continuation bytes of the form 10xxxxxx. Any other lead byte, or a sequence
// cut off by the end, fails. An empty name passes.
bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                                                   : (c >= 0xF0 && c <= 0xF4) ? 3 : 4;
    if (extra > 3 || (extra > 0 && bytes.size() - i <= extra)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A missing converter, an invalid sequence or input left over when the buffer of twice the input
// plus four bytes fills all give nullopt, and the caller then falls back to the strict name.
std::optional<std::string> FromCp936(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  std::string out(in.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Names flagged as UTF-8 (or carrying Info-ZIP's Unicode path field, which
// the engine applies) and the UTF-8 names Info-ZIP writes on Linux without
// the flag are valid UTF-8; other names come from Chinese Windows tools in
// CP936. Bytes that are neither read as the zip standard's CP437.
std::string EntryName(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (!raw) throw zefra::Error(ZipErrorText(archive));
  if (IsUtf8(raw)) return raw;
  if (auto decoded = FromCp936(raw)) return *decoded;
  return zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
}

// The entry's path below the target folder, or nothing when the entry tries
// to leave it. "." and empty steps are dropped.
std::optional<fs::path> SafeRelativePath(const std::string& name) {
  // Backslashes are already slashes here, so one leading-slash test covers both root forms.
  if (name.starts_with('/')) return std::nullopt;
  fs::path relative;
  std::size_t start = 0;
  // Using <= lets the last step be read even when the name ends in '/'. For "a/./b/" the steps are
  // a, ., b and an empty one, giving a/b.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view step(name.data() + start, end - start);
    if (step == "..") return std::nullopt;
    if (start == 0 && step.size() >= 2 && step[1] == ':') return std::nullopt;  // a drive
    if (!step.empty() && step != ".") relative /= step;
    start = end + 1;
  }
  return relative;
}

// Whether `path`, with the links that already exist along it resolved, stays
// at or below `root` (itself resolved).
bool Inside(const fs::path& root, const fs::path& path) {
  // Compares whole components, so with root /srv/out the path /srv/out2/x differs at out against
  // out2 and counts as outside. root must already be canonical, as unpack makes it, for the
  // prefixes to line up.
  fs::path resolved = fs::weakly_canonical(path);
  auto mismatch = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return mismatch.first == root.end();
}

bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // A Unix-made entry keeps its st_mode in the upper 16 attribute bits, the same layout comZip
  // writes for links.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

ZipFileHandle OpenEntry(zip_t* archive, zip_uint64_t index) {
  ZipFileHandle file(zip_fopen_index(archive, index, 0));
  if (!file) throw zefra::Error(ZipErrorText(archive));
  return file;
}

zip_int64_t ReadEntry(zip_file_t* file, char* buffer, std::size_t size) {
  zip_int64_t n = zip_fread(file, buffer, size);
  if (n < 0) throw zefra::Error(zip_file_strerror(file));
  return n;
}

zefra::Error SystemError(const std::string& what, int error) {
  return zefra::Error(what + ": " + std::strerror(error));
}

// A fresh name beside `dest`, for writing there and renaming over it, so that
// a failed entry leaves nothing half written and an existing link at `dest`
// is replaced rather than written through.
fs::path TemporaryBeside(const fs::path& dest) {
  // The pid plus an atomic counter keep the names apart between processes and between calls in
  // this one: for /t/a.txt the first name is /t/.a.txt.tarn-<pid>-0.
  static std::atomic<unsigned> counter{0};
  return dest.parent_path() / ("." + dest.filename().string() + ".tarn-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter++));
}

// A limit as callers give it: a whole number of at least 0, where 0 means none.
std::uint64_t Limit(const Variant& value) {
  const std::int64_t n = value.toInteger();
  if (n < 0) throw zefra::Error("a limit must be a whole number of at least 0");
  return static_cast<std::uint64_t>(n);
}

void SetTime(const fs::path& path, std::time_t mtime) {
  // UTIME_OMIT keeps the access time, and AT_SYMLINK_NOFOLLOW dates a link itself rather than what
  // it points to. A failure is not reported.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// State of one unpack call: archive is borrowed from unpack's ZipHandle, root is canonical,
// archiveBytes is the archive file's size for the ratio limit, and bytesWritten sums every entry.
struct comUnZip::Run {
  zip_t* archive;
  fs::path root;
  std::uint64_t archiveBytes = 0;
  std::vector<std::pair<fs::path, std::time_t>> folderTimes;
  long long filesExtracted = 0;
  std::uint64_t bytesWritten = 0;
};

const zefra::DispatchTable& comUnZip::dispatchTable() const {
  static const zefra::DispatchTable table = BuildTable();
  return table;
}

// MSG has only a getter, and reading it empties messages_. The two limits go through Limit, so a
// negative value throws at assignment.
zefra::DispatchTable comUnZip::BuildTable() {
  return zefra::DispatchBuilder<comUnZip>("comUnZip")
      .property("FileName", [](comUnZip& o) { return Variant(o.fileName_); },
                [](comUnZip& o, const Variant& v) { o.fileName_ = v.toText(); })
      .property("Password", [](comUnZip& o) { return Variant(o.password_); },
                [](comUnZip& o, const Variant& v) { o.password_ = v.toText(); })
      .property("ObjDir", [](comUnZip& o) { return Variant(o.objDir_); },
                [](comUnZip& o, const Variant& v) { o.objDir_ = v.toText(); })
      .property("OverWriteExist", [](comUnZip& o) { return Variant(o.overWriteExist_); },
                [](comUnZip& o, const Variant& v) { o.overWriteExist_ = v.toBool(); })
      .method("Process", &comUnZip::Process)
      .property("MSG", [](comUnZip& o) { return Variant(TakeMessageLines(o.messages_)); })
      .property("wildcard", [](comUnZip& o) { return Variant(o.wildcard_); },
                [](comUnZip& o, const Variant& v) { o.wildcard_ = v.toText(); })
      .property("RecurseDirs", [](comUnZip& o) { return Variant(o.recurseDirs_); },
                [](comUnZip& o, const Variant& v) { o.recurseDirs_ = v.toBool(); })
      .property("Force2CreateObjDir", [](comUnZip& o) { return Variant(o.force2CreateObjDir_); },
                [](comUnZip& o, const Variant& v) { o.force2CreateObjDir_ = v.toBool(); })
      .property("MaxUnpackedBytes", [](comUnZip& o) { return Variant(static_cast<std::int64_t>(o.maxUnpackedBytes_)); },
                [](comUnZip& o, const Variant& v) { o.maxUnpackedBytes_ = Limit(v); })
      .property("MaxUnpackedRatio", [](comUnZip& o) { return Variant(static_cast<std::int64_t>(o.maxUnpackedRatio_)); },
                [](comUnZip& o, const Variant& v) { o.maxUnpackedRatio_ = Limit(v); })
      .build();
}

// Problems with the target folder end the call with a message line, not an exception. A failed
// create and a path that is still not a folder afterwards get the same line.
void comUnZip::Process() {
  fs::path target = LocalPath(objDir_);
  std::error_code ec;
  if (!fs::is_directory(target, ec)) {
    if (!force2CreateObjDir_) {
      messages_.push_back("Extract dir not defined");
      return;
    }
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) {
      messages_.push_back("Err occurs while Forcing to creat inexisted dir!");
      return;
    }
  }
  // A zefra::Error passes through unchanged; any other standard exception, such as a filesystem
  // error, becomes a zefra::Error with the same text.
  try {
    unpack(target);
  } catch (const zefra::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw zefra::Error(e.what());
  }
}

void comUnZip::unpack(const fs::path& target) {
  int code = 0;
  ZipHandle archive(zip_open(LocalPath(fileName_).c_str(), ZIP_RDONLY, &code));
  if (!archive) throw zefra::Error(ZipErrorText(code));
  if (!password_.empty()) zip_set_default_password(archive.get(), password_.c_str());
  // The canonical path lets Inside compare against resolved paths. The archive size is read once,
  // for the ratio limit.
  Run run{archive.get(), fs::canonical(target), fs::file_size(LocalPath(fileName_)), {}};
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // A throw from any entry ends the call. Files already written stay, folder dates are not set and
  // no count line is added.
  for (zip_int64_t i = 0; i < count; ++i) extractEntry(run, static_cast<zip_uint64_t>(i));
  // Last, as writing into a folder changes its date.
  for (const auto& [folder, mtime] : run.folderTimes) SetTime(folder, mtime);
  messages_.push_back("Files Extracted: " + std::to_string(run.filesExtracted));
}

void comUnZip::extractEntry(Run& run, zip_uint64_t index) {
  std::string name = ToSlashes(EntryName(run.archive, index));
  std::optional<fs::path> relative = SafeRelativePath(name);
  if (!relative) return refuse(name);
  // A name made only of "." or empty steps has no path below the folder and is skipped.
  if (relative->empty()) return;
  // Folder entries are made only with RecurseDirs. Without it, files are flattened further on, so
  // such folders would stay empty.
  if (name.ends_with('/')) {
    if (recurseDirs_) makeFolder(run, name, *relative, index);
    return;
  }
  bool matchWholePath = wildcard_.find_first_of("/\\") != std::string::npos;
  if (!MatchesWildcard(ToSlashes(wildcard_), matchWholePath ? relative->generic_string()
                                                            : relative->filename().string())) {
    return;
  }
  // Without RecurseDirs, a/x.txt and b/x.txt both map to root/x.txt; the later one replaces the
  // earlier only when OverWriteExist is set.
  fs::path dest = run.root / (recurseDirs_ ? *relative : relative->filename());
  // Only the parent has to stay inside: a link already at dest is replaced by the rename and never
  // written through.
  if (!Inside(run.root, dest.parent_path())) return refuse(name);
  if (!overWriteExist_ && fs::exists(fs::symlink_status(dest))) return;
  fs::create_directories(dest.parent_path());
  if (IsLinkEntry(run.archive, index)) {
    extractLink(run, name, dest, index);
  } else {
    extractFile(run, dest, index);
  }
}

void comUnZip::makeFolder(Run& run, const std::string& name, const fs::path& relative, zip_uint64_t index) {
  fs::path folder = run.root / relative;
  if (!Inside(run.root, folder)) return refuse(name);
  fs::create_directories(folder);
  // The date is only recorded here; unpack applies it after the last entry.
  run.folderTimes.emplace_back(folder, ReadModificationTime(run.archive, index));
}

// A link is made only when what it points to stays inside the target folder.
void comUnZip::extractLink(Run& run, const std::string& name, const fs::path& dest, zip_uint64_t index) {
  ZipFileHandle file = OpenEntry(run.archive, index);
  std::string target(kMaxLinkTarget + 1, '\0');
  // One read of up to kMaxLinkTarget + 1 bytes, where the returned count sets the length; a target
  // that fills the whole buffer is too long.
  target.resize(static_cast<std::size_t>(ReadEntry(file.get(), target.data(), target.size())));
  // A NUL byte would cut the target short for symlink. The target is resolved from the link's own
  // folder, as the system will do.
  if (target.empty() || target.size() > kMaxLinkTarget || target.find('\0') != std::string::npos ||
      fs::path(target).is_absolute() || !Inside(run.root, dest.parent_path() / target)) {
    return refuse(name);
  }
  messages_.push_back(dest.string());
  fs::path temporary = TemporaryBeside(dest);
  // The link is made under a temporary name and renamed over dest, so an existing file or link
  // there is replaced in one step.
  if (::symlink(target.c_str(), temporary.c_str()) != 0) throw SystemError(temporary.string(), errno);
  std::error_code ec;
  fs::rename(temporary, dest, ec);
  if (ec) {
    fs::remove(temporary);
    throw SystemError(dest.string(), ec.value());
  }
  SetTime(dest, ReadModificationTime(run.archive, index));
  ++run.filesExtracted;
}

void comUnZip::extractFile(Run& run, const fs::path& dest, zip_uint64_t index) {
  messages_.push_back(dest.string());
  ZipFileHandle file = OpenEntry(run.archive, index);
  fs::path temporary = TemporaryBeside(dest);
  // O_EXCL refuses an existing name, so nothing already planted at the temporary name is followed.
  // The 0666 mode is narrowed by the umask.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw SystemError(temporary.string(), errno);
  try {
    copyEntry(run, file.get(), fd, dest);
    // The file is closed before dating and renaming: a close error can report a failed write, and
    // the date must be set after the last write.
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) throw SystemError(dest.string(), errno);
    // The file is dated before the rename, so it never shows at dest with the time of extraction.
    SetTime(temporary, ReadModificationTime(run.archive, index));
    fs::rename(temporary, dest);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    std::error_code ec;
    fs::remove(temporary, ec);
    throw;
  }
  ++run.filesExtracted;
}

// bytesWritten spans every entry of the run. With an archive of 100000 bytes and a ratio of 100,
// the ratio check applies past 1 MiB and throws once bytesWritten / 100 exceeds 100000, that is
// from 10000100 bytes on.
void comUnZip::copyEntry(Run& run, zip_file_t* file, int fd, const fs::path& dest) const {
  std::vector<char> buffer(kCopyBufferSize);
  while (zip_int64_t n = ReadEntry(file, buffer.data(), buffer.size())) {
    run.bytesWritten += static_cast<std::uint64_t>(n);
    // The limits are checked before the chunk is written, so the file gets no bytes past a limit.
    if (maxUnpackedBytes_ != 0 && run.bytesWritten > maxUnpackedBytes_) {
      throw zefra::Error("the archive expands to more than " + std::to_string(maxUnpackedBytes_) + " bytes");
    }
    if (maxUnpackedRatio_ != 0 && run.bytesWritten > kRatioFreeBytes &&
        run.bytesWritten / maxUnpackedRatio_ > run.archiveBytes) {
      throw zefra::Error("the archive expands to more than " + std::to_string(maxUnpackedRatio_) +
                         " times its size");
    }
    // write may take fewer bytes than asked, or be interrupted; the loop carries on from where it
    // stopped.
    for (zip_int64_t written = 0; written < n;) {
      ssize_t w = ::write(fd, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw SystemError(dest.string(), errno);
      written += w;
    }
  }
}

// Only adds a line; the run goes on with the next entry.
void comUnZip::refuse(const std::string& name) {
  messages_.push_back("Refused entry outside the target folder: " + name);
}

}  // namespace tarn
