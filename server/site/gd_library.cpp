/*
 * Fills each libgd function pointer by resolving its exported name in the library at
 * ZEFRA_GD_LIBRARY; this happens once, on the first call to Get.
 */
#include "server/site/gd_library.h"

#include "host/loaded_library.h"

namespace zefra::server {

GdLibrary::GdLibrary() {
  const host::LoadedLibrary library(ZEFRA_GD_LIBRARY);
  library.Resolve("gdImageCreateTrueColor", CreateTrueColor);
  library.Resolve("gdImageDestroy", Destroy);
  library.Resolve("gdImageSetPixel", SetPixel);
  library.Resolve("gdImageGetTrueColorPixel", GetTrueColorPixel);
  library.Resolve("gdImageLine", Line);
  library.Resolve("gdImageFilledRectangle", FilledRectangle);
  library.Resolve("gdImageOpenPolygon", OpenPolygon);
  library.Resolve("gdImageSetThickness", SetThickness);
  library.Resolve("gdImagePngPtr", PngPtr);
  library.Resolve("gdFree", Free);
}

const GdLibrary& GdLibrary::Get() {
  // A function-local static is built once, even with concurrent callers; if the constructor
  // throws, the next call tries again.
  static const GdLibrary library;
  return library;
}

}  // namespace zefra::server
