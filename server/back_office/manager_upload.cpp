/*
 * Stores a file posted to the back office in the site's upload folder. Store checks the name, the
 * extension against a fixed table, the size, emptiness and the content's first bytes. Pictures go
 * through UploadedPicture, which gives the picture to store and its thumbnail, and both are
 * written under a new timestamped name. Every refusal is logged and returned with its message and
 * empty addresses. ThumbnailAddress, IsPictureName and SizeText apply the same naming and table
 * rules for other pages.
 */
#include "server/back_office/manager_upload.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/cookie_signer.h"
#include "host/core/error.h"
#include "host/log.h"
#include "host/site_path.h"
#include "host/text.h"
#include "server/back_office/uploaded_picture.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

struct FileType {
  std::string_view extension;
  bool picture;
  // Accepted starts of the content; none for a type without a signature.
  std::array<std::string_view, 2> signatures;
};

using namespace std::string_view_literals;

constexpr std::string_view kOle = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
constexpr std::string_view kZip = "PK\x03\x04"sv;
constexpr std::string_view kEmptyZip = "PK\x05\x06"sv;

// Extensions are matched in lower case. "txt" has no signature, so any content passes
// MatchesSignature for it.
constexpr FileType kTypes[] = {
    {"jpg", true, {"\xFF\xD8\xFF"sv, {}}},
    {"jpeg", true, {"\xFF\xD8\xFF"sv, {}}},
    {"png", true, {"\x89PNG\r\n\x1A\n"sv, {}}},
    {"gif", true, {"GIF87a"sv, "GIF89a"sv}},
    {"webp", true, {"RIFF"sv, {}}},  // and "WEBP" at offset 8, checked below
    {"pdf", false, {"%PDF-"sv, {}}},
    {"doc", false, {kOle, {}}},
    {"xls", false, {kOle, {}}},
    {"docx", false, {kZip, {}}},
    {"xlsx", false, {kZip, {}}},
    {"zip", false, {kZip, kEmptyZip}},
    {"rar", false, {"Rar!\x1A\x07"sv, {}}},
    {"txt", false, {}},
};

const FileType* TypeOf(std::string_view extension) {
  for (const FileType& type : kTypes) {
    if (type.extension == extension) return &type;
  }
  return nullptr;
}

// The type of a file named `name`, by its extension; null for another.
const FileType* TypeOfName(std::string_view name) {
  // Only the text after the last dot counts: "a.tar.ZIP" gives "zip", and a name with no dot has
  // no type.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? nullptr : TypeOf(ToLowerAscii(name.substr(dot + 1)));
}

// Passes when the bytes start with one of the type's non-empty signatures, and webp also needs
// "WEBP" at offset 8. A type with no signature passes any content.
bool MatchesSignature(const FileType& type, std::string_view bytes) {
  bool any = false;
  for (std::string_view signature : type.signatures) {
    if (signature.empty()) continue;
    any = true;
    if (bytes.substr(0, signature.size()) == signature) {
      return type.extension != "webp" || bytes.substr(8, 4) == "WEBP";
    }
  }
  return !any;
}

std::string StoredName(std::string_view extension) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  // Names made in the same second differ by their RandomHex part; Store still retries until the
  // name is free.
  return std::string(stamp) + "_" + host::RandomHex(8) + "." + std::string(extension);
}

ManagerUpload::Stored Refused(std::string reason, const host::PostedFile& file) {
  host::Log(host::LogLevel::kWarning, "back-office upload '" + file.fileName + "' (" + std::to_string(file.size) +
                                          " bytes) refused: " + reason);
  // Empty address and thumbnail, the reason, and 0 bytes, in the same field order as Store's
  // success result.
  return {{}, {}, std::move(reason), 0};
}

}  // namespace

ManagerUpload::Stored ManagerUpload::Store(const std::string& siteRoot, const host::PostedFile& file, Accepts accepts,
                                           std::uint64_t maxBytes, const host::UploadSettings& pictures) {
  const std::string& name = file.fileName;
  // Any slash, backslash or ".." in the sent name refuses the file instead of stripping a path.
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
    return Refused("文件名不能含有路径。", file);
  }
  const FileType* type = TypeOfName(name);
  // With kPictures only the picture types are taken; otherwise any type in the table is.
  if (!type || (!type->picture && accepts == Accepts::kPictures)) {
    return Refused(accepts == Accepts::kPictures ? "只能上传图片（jpg、jpeg、png、gif、webp）。"
                                                 : "只能上传图片或文档（jpg、jpeg、png、gif、webp、pdf、doc、docx、"
                                                   "xls、xlsx、zip、rar、txt）。",
                   file);
  }
  if (file.tooLarge || file.size > maxBytes) {
    return Refused("文件不能大于" + SizeText(maxBytes) + "。", file);
  }
  // Checked after the size, so an empty file is refused with its own message before the signature
  // check.
  if (file.bytes.empty()) return Refused("上传的文件是空的。", file);
  if (!MatchesSignature(*type, file.bytes)) return Refused("文件内容与类型不符。", file);
  UploadedPicture::Result picture;
  if (type->picture) {
    picture = UploadedPicture::Make(file.bytes, type->extension, pictures.pictureMaxPx, pictures.thumbnailPx);
    if (!picture.refusal.empty()) return Refused(std::move(picture.refusal), file);
  }
  // Pictures are stored as UploadedPicture gave them back; other files are stored byte for byte.
  const std::string& bytes = type->picture ? picture.picture : file.bytes;

  const std::string folder = host::MapSitePath(siteRoot, kFolder);
  fs::create_directories(folder);
  // A folder mapped outside the site root throws instead of returning a refusal.
  if (!host::IsInsideRoot(siteRoot, folder)) throw Error("the upload folder leads out of the site: " + folder);
  std::string stored;
  // Draws names until one does not exist in the folder.
  do {
    stored = StoredName(type->extension);
  } while (fs::exists(fs::path(folder) / stored));
  const std::string address = std::string(kFolder) + stored;
  std::string thumbnail;
  if (type->picture) {
    thumbnail = ThumbnailAddress(address);
    // The thumbnail is written before the picture itself.
    text::ReplaceFile(host::MapSitePath(siteRoot, thumbnail), picture.thumbnail, thumbnail);
  }
  text::ReplaceFile((fs::path(folder) / stored).string(), bytes, address);
  host::Log(host::LogLevel::kInfo, "back-office upload '" + name + "' stored as " + address);
  return {address, std::move(thumbnail), {}, bytes.size()};
}

// Inserts "_thumb" before the extension of the last segment: "/up/a.jpg" gives "/up/a_thumb.jpg",
// while a dot only in a folder name, as in "/up.d/a", gives "/up.d/a_thumb".
std::string ManagerUpload::ThumbnailAddress(std::string_view address) {
  const std::size_t dot = address.rfind('.');
  const std::size_t slash = address.rfind('/');
  const std::size_t cut = dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)
                              ? address.size()
                              : dot;
  return std::string(address.substr(0, cut)) + "_thumb" + std::string(address.substr(cut));
}

bool ManagerUpload::IsPictureName(std::string_view name) {
  const FileType* type = TypeOfName(name);
  return type && type->picture;
}

std::string ManagerUpload::SizeText(std::uint64_t bytes) {
  char text[32];
  // Uses the largest unit reached: 500 bytes give "500B", 1536 give "2KB", and 1572864 give
  // "1.5MB".
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1fMB", static_cast<double>(bytes) / (1024 * 1024));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.0fKB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%lluB", static_cast<unsigned long long>(bytes));
  }
  return text;
}

}  // namespace zefra::server
