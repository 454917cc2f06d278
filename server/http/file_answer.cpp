/*
 * Answers a request with a file from disk by handing its open descriptor, offset and length to the
 * response, so the body is never read here. FileAnswer first checks If-Modified-Since against the
 * file's modification second, then If-Range against the same Last-Modified text, and only then
 * asks ReadRange for one byte range. HttpDate and ParseHttpDate convert between Unix seconds and
 * the GMT header form.
 */
#include "server/http/file_answer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "host/log.h"

namespace zefra::server {
namespace {

bool ParseNumber(std::string_view text, std::uint64_t& into) {
  // More than 18 digits could overflow 64 bits, so they count as unreadable; stoull then never
  // throws on what passes.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  into = std::stoull(std::string(text));
  return true;
}

enum class RangeKind { kWhole, kPart, kUnsatisfiable };

// One range of "bytes=FIRST-LAST", "bytes=FIRST-" or "bytes=-SUFFIX". Several
// ranges, or a form this server does not read, give the whole file.
RangeKind ReadRange(std::string_view header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return RangeKind::kWhole;
  std::string_view spec = header.substr(kUnit.size());
  const std::size_t dash = spec.find('-');
  if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos) return RangeKind::kWhole;
  const std::string_view from = spec.substr(0, dash);
  const std::string_view to = spec.substr(dash + 1);
  if (from.empty()) {
    std::uint64_t suffix = 0;
    if (!ParseNumber(to, suffix)) return RangeKind::kWhole;
    if (suffix == 0 || size == 0) return RangeKind::kUnsatisfiable;
    // Suffix form: with size 1000, "bytes=-200" gives 800-999, and a suffix of 5000 covers the
    // whole file from 0.
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
    return RangeKind::kPart;
  }
  if (!ParseNumber(from, first)) return RangeKind::kWhole;
  last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    std::uint64_t end = 0;
    if (!ParseNumber(to, end) || end < first) return RangeKind::kWhole;
    // The end is clamped to the last byte: with size 1000, "bytes=900-5000" gives 900-999.
    if (end < last) last = end;
  }
  // A start at or past the end is unsatisfiable, so an empty file can only answer 416 to an open
  // range such as "bytes=0-".
  return first >= size ? RangeKind::kUnsatisfiable : RangeKind::kPart;
}

}  // namespace

std::string HttpDate(long long unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

long long ParseHttpDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // Any text left after the date makes it unreadable rather than partly read.
  if (!end || *end != '\0') return -1;
  return static_cast<long long>(timegm(&tm));
}

std::optional<HttpResponse> FileAnswer(const std::string& physical, const HttpRequest& request,
                                       const std::string& contentType) {
  const int fd = ::open(physical.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    host::Log(host::LogLevel::kWarning, "cannot open " + physical + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // Wrapping the descriptor first lets the early return below close it through FileBody's
  // destructor.
  auto file = std::make_unique<FileBody>(fd, 0, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    host::Log(host::LogLevel::kWarning, "not a readable file: " + physical);
    return std::nullopt;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  HttpResponse answer;
  const std::string lastModified = HttpDate(st.st_mtim.tv_sec);
  answer.setHeader("Last-Modified", lastModified);
  answer.setHeader("Accept-Ranges", "bytes");
  const std::string since = request.header("If-Modified-Since");
  if (!since.empty()) {
    const long long sinceSeconds = ParseHttpDate(since);
    // Only whole seconds are compared, matching the second-resolution Last-Modified text; an
    // unreadable date (-1) is ignored.
    if (sinceSeconds >= 0 && st.st_mtim.tv_sec <= sinceSeconds) {
      answer.status = 304;
      return answer;
    }
  }
  answer.setHeader("Content-Type", contentType);
  std::uint64_t first = 0, last = 0;
  const std::string range = request.header("Range");
  const std::string ifRange = request.header("If-Range");
  // If-Range is compared as exact text with Last-Modified, so any other validator, such as an
  // entity tag, gets the whole file.
  const RangeKind kind = range.empty() || (!ifRange.empty() && ifRange != lastModified)
                             ? RangeKind::kWhole
                             : ReadRange(range, size, first, last);
  if (kind == RangeKind::kUnsatisfiable) {
    answer.status = 416;
    answer.setHeader("Content-Range", "bytes */" + std::to_string(size));
    return answer;
  }
  if (kind == RangeKind::kPart) {
    answer.status = 206;
    answer.setHeader("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    file->offset = first;
    // The bounds are inclusive: 900-999 is 100 bytes.
    file->length = last - first + 1;
  } else {
    file->length = size;
  }
  answer.file = std::move(file);
  return answer;
}

}  // namespace zefra::server
