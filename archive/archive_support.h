#pragma once
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Steps the packer and the unpacker share: paths as callers write them,
// name patterns, engine handles and errors, file dates and message lines.
namespace tarn {

// Callers write Windows paths ("d:\site\main") as well as Linux ones; both
// separators name the same thing here.
std::string ToSlashes(std::string_view path);
std::filesystem::path LocalPath(std::string_view path);

// DOS-style name pattern: "*" any run, "?" one character, letter case ignored.
// "*.*" matches every name, with or without a dot.
bool MatchesWildcard(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view pattern);

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

std::string ZipErrorText(int code);
std::string ZipErrorText(zip_t* archive);

// DOS dates keep two-second steps in local time; the extended timestamp field
// that Info-ZIP writes and reads keeps the exact second.
void StoreModificationTime(zip_t* archive, zip_uint64_t index, std::time_t mtime);
std::time_t ReadModificationTime(zip_t* archive, zip_uint64_t index);

// The message property: every line followed by CR LF; reading empties the list.
std::string TakeMessageLines(std::vector<std::string>& lines);

}  // namespace tarn
