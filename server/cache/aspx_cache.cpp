/*
 * Finds and stores whole .aspx pages as files under /aspx/ in the site folder. Store keeps a
 * running byte total for that folder. The total is measured from disk on the first store, and
 * again when it reports full, at most every five seconds, so that a folder emptied in the meantime
 * is noticed. Pages that would pass the cap are not stored.
 */
#include "server/cache/aspx_cache.h"

#include <filesystem>

#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// A full cache is measured again at most this often: the back office may have emptied it.
constexpr auto kMeasureEvery = std::chrono::seconds(5);

}  // namespace

std::optional<std::string> AspxCache::Find(const host::Server& server, const std::string& name) const {
  const std::string file = server.MapPath(SitePathOf(name));
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) return file;
  // A missing file or a missing folder on its path is the normal miss. Any other error is logged,
  // and in every case the caller renders the page.
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    host::Log(host::LogLevel::kWarning, "page cache " + file + " unreadable, the page is rendered: " + ec.message());
  }
  return std::nullopt;
}

std::uint64_t AspxCache::Measure(const std::string& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  // Counts only the folder's direct entries; an entry whose size cannot be read adds nothing. A
  // missing folder counts as 0 without a warning.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    const auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    if (!sizeError) total += size;
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    host::Log(host::LogLevel::kWarning, "cannot measure the page cache " + folder + ": " + ec.message());
  }
  return total;
}

void AspxCache::Store(const host::Server& server, const std::string& name, const std::string& bytes) {
  const std::string file = server.MapPath(SitePathOf(name));
  const std::string folder = fs::path(file).parent_path().string();
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const bool full = bytes_ + bytes.size() > maxBytes_;
    if (!measured_ || (full && now - measuredAt_ >= kMeasureEvery)) {
      bytes_ = Measure(folder);
      measured_ = true;
      measuredAt_ = now;
      if (bytes_ + bytes.size() > maxBytes_) {
        host::Log(host::LogLevel::kInfo, "page cache full (" + std::to_string(bytes_) + " bytes): " +
                                             SitePathOf(name) + " not kept");
      }
    }
    // The bytes are reserved under the lock before writing, so concurrent stores cannot pass the
    // cap together. A write that later fails still counts until the next measure.
    if (bytes_ + bytes.size() > maxBytes_) return;
    bytes_ += bytes.size();
  }
  // The write runs outside the lock. Errors are logged, never raised, so the page is still served.
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Error("cannot make " + folder + ": " + ec.message());
    text::ReplaceFile(file, bytes);
  } catch (const std::exception& e) {
    host::Log(host::LogLevel::kWarning, "page cache: " + std::string(e.what()));
  }
}

}  // namespace zefra::server
