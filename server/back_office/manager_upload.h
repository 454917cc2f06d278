#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_objects.h"
#include "host/site_config.h"

namespace zefra::server {

// Files a site owner sends from the back-office forms (an article's or a
// product's picture, a download's file), stored in the site's upload folder
// kFolder. The server makes the stored name (time, random part, the type's
// extension); the sent name only gives the type, and a sent name holding a
// path ("/", "\", "..") is refused. Types are pictures (jpg, jpeg, png, gif,
// webp) and, where documents are accepted, pdf, doc, docx, xls, xlsx, zip,
// rar and txt; a type with a signature (a picture's magic bytes, a PDF's,
// an Office or zip file's) must start with it. A file is written beside its
// final name and renamed into place, so no half file is ever seen. A picture
// is stored as UploadedPicture makes it (upright, within the size of the
// settings, without metadata) with its thumbnail beside it, written first.
// Stateless: any thread may call Store.
class ManagerUpload {
 public:
  static constexpr std::string_view kFolder = "/ovWebEditor/UploadFile/";

  enum class Accepts { kPictures, kPicturesAndDocuments };

  struct Stored {
    std::string address;    // site address of the stored file; empty when refused
    std::string thumbnail;  // site address of a picture's thumbnail
    std::string refusal;  // why it was refused, for the owner
    std::uint64_t size = 0;  // of the stored file
  };

  // Stores `file` under siteRoot's upload folder when it is acceptable and at most `maxBytes`;
  // a picture is sized by `pictures`.
  static Stored Store(const std::string& siteRoot, const host::PostedFile& file, Accepts accepts,
                      std::uint64_t maxBytes, const host::UploadSettings& pictures);
  // The address of the thumbnail of the picture stored at `address` ("/x/a.png" -> "/x/a_thumb.png").
  static std::string ThumbnailAddress(std::string_view address);
  // Whether `name` ends in the extension of a picture type.
  static bool IsPictureName(std::string_view name);
  // "1.5MB", "12KB", "300B": a size as the download pages show it.
  static std::string SizeText(std::uint64_t bytes);
};

}  // namespace zefra::server
