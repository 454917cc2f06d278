/*
 * Makes real encoded pictures for the upload tests and reads back what a decoder sees in them,
 * both through libvips. Make builds a gradient from coordinate bands, optionally adds an alpha
 * band and an orientation tag, and encodes it by file suffix. Read detects the loader, then
 * reports the size, the alpha band, the top-left pixel's transparency and whether EXIF, XMP or
 * orientation metadata is present. Both begin with Start, which initialises libvips once per
 * process, and failed libvips calls surface as runtime_error carrying libvips' error text.
 */
#include "tests/server/picture_files.h"

#include <vips/vips.h>

#include <stdexcept>

namespace zefra::testing {
namespace {

void Start() {
  // The static is set on the first call only, so libvips is initialised once; a failed start is
  // remembered and makes every later call throw as well.
  static const bool started = VIPS_INIT("zefra-tests") == 0;
  if (!started) throw std::runtime_error("libvips cannot start");
}

// Takes a libvips return code, non-zero on failure, and passes the output image through, so each
// call and its check fit in one statement.
VipsImage* Checked(int failed, VipsImage* image) {
  if (failed) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  return image;
}

}  // namespace

std::string PictureFiles::Make(int width, int height, const char* suffix, bool alpha, int orientation) {
  Start();
  VipsImage* x = nullptr;
  // vips_xyz yields a two-band image in which each pixel holds its own x and y coordinate.
  Checked(vips_xyz(&x, width, height, nullptr), x);
  // Bands x, y and their sum, scaled into bytes: a gradient any encoder keeps recognisable.
  VipsImage* sum = nullptr;
  VipsImage* bands[2] = {};
  Checked(vips_extract_band(x, &bands[0], 0, nullptr), bands[0]);
  Checked(vips_extract_band(x, &bands[1], 1, nullptr), bands[1]);
  Checked(vips_add(bands[0], bands[1], &sum, nullptr), sum);
  VipsImage* three[3] = {bands[0], bands[1], sum};
  VipsImage* joined = nullptr;
  Checked(vips_bandjoin(three, &joined, 3, nullptr), joined);
  VipsImage* bytes = nullptr;
  // Cast to 8-bit so every saver accepts the bands; for a 100x100 picture x and y run from 0 to 99
  // and their sum from 0 to 198.
  Checked(vips_cast_uchar(joined, &bytes, nullptr), bytes);
  VipsImage* picture = nullptr;
  // Tagged as sRGB so savers treat the three bands as colour.
  Checked(vips_copy(bytes, &picture, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), picture);
  if (alpha) {
    VipsImage* mask = nullptr;
    // Transparent left of the middle, opaque right of it.
    Checked(vips_more_const1(bands[0], &mask, width / 2.0, nullptr), mask);
    VipsImage* withAlpha = nullptr;
    Checked(vips_bandjoin2(picture, mask, &withAlpha, nullptr), withAlpha);
    g_object_unref(mask);
    // The joined image replaces `picture`, and the old reference is dropped here; the release loop
    // below then frees the new one.
    g_object_unref(picture);
    picture = withAlpha;
  }
  // Orientation 0 sets no tag at all.
  if (orientation) vips_image_set_int(picture, VIPS_META_ORIENTATION, orientation);
  void* buffer = nullptr;
  std::size_t size = 0;
  // The save result is kept while every intermediate image is released first, so a failing save
  // still frees them all before throwing.
  const int failed = vips_image_write_to_buffer(picture, suffix, &buffer, &size, nullptr);
  for (VipsImage* image : {x, bands[0], bands[1], sum, joined, bytes, picture}) g_object_unref(image);
  if (failed) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  std::string written(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return written;
}

PictureFiles::Facts PictureFiles::Read(const std::string& bytes) {
  Start();
  Facts facts;
  // Checking for a loader first lets bytes that are no picture return empty Facts without a load
  // attempt; a failed load returns them too, after clearing libvips' error buffer so the text does
  // not reach later messages.
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  VipsImage* image = loader ? vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr) : nullptr;
  if (!image) {
    vips_error_clear();
    return facts;
  }
  facts.loader = vips_nickname_find(g_type_from_name(loader));
  facts.width = vips_image_get_width(image);
  facts.height = vips_image_get_height(image);
  facts.alpha = vips_image_hasalpha(image);
  double* values = nullptr;
  int count = 0;
  // Reads pixel (0,0) and treats its last band as alpha, so 0 there means fully transparent; a
  // picture from Make with alpha has 0 in its left column.
  if (facts.alpha && vips_getpoint(image, &values, &count, 0, 0, nullptr) == 0) {
    facts.transparentCorner = count > 0 && values[count - 1] == 0;
    g_free(values);
  }
  for (const char* field : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_ORIENTATION}) {
    // Any one of the three fields being present sets metadata.
    facts.metadata = facts.metadata || vips_image_get_typeof(image, field) != 0;
  }
  g_object_unref(image);
  return facts;
}

}  // namespace zefra::testing
