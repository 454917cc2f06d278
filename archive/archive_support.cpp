/*
 * Helpers that comZip and comUnZip both call: folding backslashes into slashes, case-blind
 * DOS-style name matching, libzip error text, an entry's modification time kept both as the DOS
 * date and as the extended timestamp field, and draining the message lines behind MSG. None of
 * them keeps state; the time helpers work on an archive the caller holds open and an entry index
 * it already has.
 */
#include "archive/archive_support.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarn {
namespace {

// Info-ZIP "UT" field: a flags byte (bit 0: modification time present)
// followed by the time as a signed 32-bit little-endian count of seconds.
constexpr zip_uint16_t kExtendedTimestampId = 0x5455;
// Only bit 0 is used: it is the one bit written, and other bits are ignored on read.
constexpr zip_uint8_t kHasModificationTime = 0x01;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ToSlashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::filesystem::path LocalPath(std::string_view path) { return std::filesystem::path(ToSlashes(path)); }

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

// Greedy matching with one backtrack point: on a mismatch after a '*', the star takes one more
// name character and matching resumes after it. For "*.htm" and "a.htm", 'a' fails against '.',
// the star absorbs it, then ".htm" matches and p ends at the pattern's end.
bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "ab*" matches "ab".
  return p == pattern.size();
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text is copied into a std::string before zip_error_fini releases the error.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string ZipErrorText(zip_t* archive) { return zip_strerror(archive); }

// Sets the DOS date first, then the extended field, with the flag byte and then the seconds low
// byte first: mtime 1000 (0x3E8) gives 01 E8 03 00 00.
void StoreModificationTime(zip_t* archive, zip_uint64_t index, std::time_t mtime) {
  zip_file_set_mtime(archive, index, mtime, 0);
  auto seconds = static_cast<std::uint32_t>(static_cast<std::int32_t>(mtime));
  std::array<zip_uint8_t, 5> field{kHasModificationTime, static_cast<zip_uint8_t>(seconds),
                                   static_cast<zip_uint8_t>(seconds >> 8), static_cast<zip_uint8_t>(seconds >> 16),
                                   static_cast<zip_uint8_t>(seconds >> 24)};
  // An entry replaced in an existing archive keeps its old fields.
  zip_file_extra_field_delete_by_id(archive, index, kExtendedTimestampId, ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
  zip_file_extra_field_set(archive, index, kExtendedTimestampId, ZIP_EXTRA_FIELD_NEW, field.data(),
                           static_cast<zip_uint16_t>(field.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
}

// Tries the central directory copy first, then the local one; a field under five bytes or without
// bit 0 is skipped. Falls back to the DOS date libzip reports, then to 0.
std::time_t ReadModificationTime(zip_t* archive, zip_uint64_t index) {
  for (zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t length = 0;
    const zip_uint8_t* field =
        zip_file_extra_field_get_by_id(archive, index, kExtendedTimestampId, 0, &length, where);
    if (field && length >= 5 && (field[0] & kHasModificationTime)) {
      std::uint32_t seconds = static_cast<std::uint32_t>(field[1]) | static_cast<std::uint32_t>(field[2]) << 8 |
                              static_cast<std::uint32_t>(field[3]) << 16 | static_cast<std::uint32_t>(field[4]) << 24;
      return static_cast<std::time_t>(static_cast<std::int32_t>(seconds));
    }
  }
  zip_stat_t st;
  if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) return st.mtime;
  return 0;
}

std::string TakeMessageLines(std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  lines.clear();
  return text;
}

}  // namespace tarn
