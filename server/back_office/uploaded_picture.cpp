#include "server/back_office/uploaded_picture.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "host/core/error.h"
#include "host/log.h"
#include "server/back_office/vips_library.h"

namespace zefra::server {
namespace {

struct ImageRelease {
  void operator()(VipsImage* image) const { VipsLibrary::Get().object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageRelease>;

// What libvips said of the last failure on this thread, cleared for the next.
std::string VipsError() {
  const VipsLibrary& vips = VipsLibrary::Get();
  std::string message = vips.error_buffer();
  vips.error_clear();
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

// The picture in `bytes` shrunk to fit `px` and upright; null when libvips cannot decode it.
Image Fitted(std::string_view bytes, std::string_view extension, unsigned px) {
  // All the frames of an animation, stacked; the other types have one.
  const bool animated = extension == "gif" || extension == "webp";
  VipsImage* out = nullptr;
  const int failed = VipsLibrary::Get().thumbnail_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, static_cast<int>(px),
                                           "height", static_cast<int>(px), "size", VIPS_SIZE_DOWN, "option_string",
                                           animated ? "n=-1" : "", nullptr);
  return failed ? nullptr : Image(out);
}

std::uint32_t LittleEndian32(std::string_view bytes) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

void PutLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A WebP file without its EXIF and XMP chunks: libvips 8.14.1's WebP writer adds an EXIF chunk of its
// own, "strip" or not. The chunks are "RIFF" size "WEBP", then fourcc, size, data padded to an even size.
std::string WithoutWebPMetadata(const std::string& webp) {
  constexpr std::uint8_t kExifFlag = 0x08, kXmpFlag = 0x04;
  std::string kept = webp.substr(0, 12);
  for (std::size_t at = 12; at + 8 <= webp.size();) {
    const std::string_view fourcc(webp.data() + at, 4);
    const std::size_t size = LittleEndian32(std::string_view(webp).substr(at + 4, 4));
    const std::size_t next = std::min(webp.size(), at + 8 + size + (size & 1));
    if (fourcc == "VP8X" && size > 0) {
      kept += webp.substr(at, next - at);
      kept[kept.size() - (next - at) + 8] &= static_cast<char>(~(kExifFlag | kXmpFlag));
    } else if (fourcc != "EXIF" && fourcc != "XMP ") {
      kept += webp.substr(at, next - at);
    }
    at = next;
  }
  PutLittleEndian32(kept, 4, static_cast<std::uint32_t>(kept.size() - 8));
  return kept;
}

// `image` written as `extension` without metadata; nothing when libvips fails (its error stays set).
std::optional<std::string> Encoded(VipsImage* image, std::string_view extension) {
  void* buffer = nullptr;
  std::size_t size = 0;
  int failed = 0;
  const VipsLibrary& vips = VipsLibrary::Get();
  if (extension == "png") {
    failed = vips.pngsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
  } else if (extension == "gif") {
    failed = vips.gifsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
  } else if (extension == "webp") {
    failed = vips.webpsave_buffer(image, &buffer, &size, "strip", TRUE, nullptr);
  } else {
    failed = vips.jpegsave_buffer(image, &buffer, &size, "strip", TRUE, "Q", 85, nullptr);
  }
  if (failed) return std::nullopt;
  std::string bytes(static_cast<const char*>(buffer), size);
  vips.free(buffer);
  return extension == "webp" ? WithoutWebPMetadata(bytes) : bytes;
}

}  // namespace

UploadedPicture::Result UploadedPicture::Make(std::string_view bytes, std::string_view extension, unsigned maxPx,
                                              unsigned thumbnailPx) {
  VipsLibrary::Get();  // loads and starts libvips first: a failure there is thrown, not taken for a bad picture
  Result result;
  // libvips decodes as it writes: a picture broken past its header fails at the writing.
  const Image picture = Fitted(bytes, extension, maxPx);
  std::optional<std::string> pictureBytes = picture ? Encoded(picture.get(), extension) : std::nullopt;
  const Image thumbnail = pictureBytes ? Fitted(bytes, extension, thumbnailPx) : nullptr;
  std::optional<std::string> thumbnailBytes = thumbnail ? Encoded(thumbnail.get(), extension) : std::nullopt;
  if (!thumbnailBytes) {
    host::Log(host::LogLevel::kWarning, "uploaded picture (" + std::string(extension) + ", " +
                                            std::to_string(bytes.size()) + " bytes) not readable: " + VipsError());
    result.refusal = "图片无法读取，请换一张图片。";
    return result;
  }
  result.picture = std::move(*pictureBytes);
  result.thumbnail = std::move(*thumbnailBytes);
  return result;
}

}  // namespace zefra::server
