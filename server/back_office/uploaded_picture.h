#pragma once
#include <string>
#include <string_view>

namespace zefra::server {

// A picture sent from the back office, made fit to keep: decoded with libvips,
// turned upright as its EXIF orientation says, shrunk (never enlarged) to fit
// a square of `maxPx`, written again in its own format (jpg/jpeg, png, gif,
// webp) without its metadata, and a thumbnail that fits a square of
// `thumbnailPx`. Transparency is kept; an animated GIF or WebP keeps its frames.
// Thread safety: any thread may call Make (libvips is set up once).
class UploadedPicture {
 public:
  struct Result {
    std::string picture;    // the bytes to store
    std::string thumbnail;  // the thumbnail's bytes
    std::string refusal;    // why the bytes are no picture of that type, for the owner; empty when made
  };

  // `extension`: the type's lower-case extension, already checked against the start of `bytes`.
  static Result Make(std::string_view bytes, std::string_view extension, unsigned maxPx, unsigned thumbnailPx);
};

}  // namespace zefra::server
