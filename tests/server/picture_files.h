#pragma once
#include <string>

namespace zefra::testing {

// Real pictures for the upload tests, made and read with libvips.
class PictureFiles {
 public:
  // A `width` x `height` picture in the format of `suffix` (".jpg", ".png", ".gif", ".webp"): a
  // gradient, with a transparent left half when `alpha`, and the EXIF orientation `orientation` (0: none).
  static std::string Make(int width, int height, const char* suffix, bool alpha = false, int orientation = 0);

  struct Facts {
    std::string loader;  // libvips' loader: "jpegload_buffer", "pngload_buffer", ...
    int width = 0;
    int height = 0;
    bool alpha = false;
    bool transparentCorner = false;  // the top-left pixel is fully transparent
    bool metadata = false;           // it carries EXIF or XMP data or an orientation
  };
  // What libvips reads of `bytes`; an empty loader when it reads no picture.
  static Facts Read(const std::string& bytes);
};

}  // namespace zefra::testing
