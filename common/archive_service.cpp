/*
 * Drives the archive service by name through its properties: each call makes a fresh ZipCom or
 * UnZipCom object, sets it up, runs Process and splits its MSG text into lines. Success is judged
 * only by finding the closing count line; when it is absent, the last message line goes into the
 * thrown Error. Other lines are scanned for links left out, which are logged, and refused entries,
 * which are returned.
 */
#include "common/archive_service.h"

#include <string_view>

#include "host/component_registry.h"
#include "host/core/error.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra {
namespace {

constexpr std::string_view kPacked = "Files Compressed: ";
constexpr std::string_view kExtracted = "Files Extracted: ";
constexpr std::string_view kRefused = "Refused entry outside the target folder: ";
constexpr std::string_view kLinkLeftOut = "Link leading out left out: ";

ObjectPtr NewArchiver(const char* kind) {
  // The archiver is read as a property of the service object, and a null object means the service
  // gave none of that kind.
  ObjectPtr object = host::CreateObject("tarn.zipsvr")->get(kind).toObject();
  if (!object) throw Error(std::string("the archive service gave no ") + kind);
  return object;
}

std::vector<std::string> Lines(const std::string& messages) {
  std::vector<std::string> lines;
  for (std::string_view line : text::SplitAt(messages, '\n')) {
    // A trailing carriage return is dropped so CRLF messages still match the prefixes, and blank
    // lines are not kept.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

// The count of a closing line "<closing><count>", or -1 when no line closes so.
long long ClosingCount(const std::vector<std::string>& lines, std::string_view closing) {
  for (const auto& line : lines) {
    // The first matching line wins, and the text after the prefix is the count, so "Files
    // Extracted: 12" gives 12.
    if (line.starts_with(closing)) return std::stoll(line.substr(closing.size()));
  }
  return -1;
}

}  // namespace

long long ArchiveService::Pack(const std::string& archive, const std::vector<std::string>& patterns) {
  ObjectPtr zip = NewArchiver("ZipCom");
  zip->put("FileName", archive);
  for (const auto& pattern : patterns) zip->call("AddFiles", {pattern});
  zip->put("Password", "");
  zip->call("Process", {});
  const auto lines = Lines(zip->get("MSG").toText());
  const long long packed = ClosingCount(lines, kPacked);
  // A missing closing line is what marks failure, because Process reports only through MSG. For
  // example, messages "cannot open" alone give "packing a.zip failed: cannot open".
  if (packed < 0) throw Error("packing " + archive + " failed: " + (lines.empty() ? "no message" : lines.back()));
  for (const auto& line : lines) {
    if (line.starts_with(kLinkLeftOut)) {
      host::Log(host::LogLevel::kWarning, "packing " + archive + ": the link " + line.substr(kLinkLeftOut.size()) +
                                              " leads out of what is packed and was left out");
    }
  }
  return packed;
}

ArchiveService::Unpacked ArchiveService::Unpack(const std::string& archive, const std::string& folder,
                                                const host::ArchiveSettings& limits) {
  ObjectPtr unzip = NewArchiver("UnZipCom");
  unzip->put("FileName", archive);
  unzip->put("wildcard", "*.*");
  unzip->put("Password", "");
  unzip->put("OverWriteExist", true);
  // The folder is passed without a trailing slash and gets one here.
  unzip->put("ObjDir", folder + "/");
  unzip->put("RecurseDirs", true);
  unzip->put("Force2CreateObjDir", true);
  // The limits from the site settings are handed to the service as 64-bit integers.
  unzip->put("MaxUnpackedBytes", static_cast<long long>(limits.maxUnpackedBytes));
  unzip->put("MaxUnpackedRatio", static_cast<long long>(limits.maxUnpackedRatio));
  unzip->call("Process", {});
  const auto lines = Lines(unzip->get("MSG").toText());
  Unpacked result;
  result.files = ClosingCount(lines, kExtracted);
  if (result.files < 0) {
    throw Error("unpacking " + archive + " failed: " + (lines.empty() ? "no message" : lines.back()));
  }
  for (const auto& line : lines) {
    // Refused entries are collected for the caller and do not make the run fail.
    if (line.starts_with(kRefused)) result.refused.push_back(line.substr(kRefused.size()));
  }
  return result;
}

}  // namespace zefra
