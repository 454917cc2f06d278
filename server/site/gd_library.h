#pragma once
#include <gd.h>

namespace zefra::server {

// libgd, loaded on the first verification picture rather than linked (see
// host::LoadedLibrary): it pulls in some fifty codec libraries that every start
// of the program would otherwise map. The functions are libgd's own, by their
// names without "gdImage" / "gd", with their signatures.
// Thread safety: Get may be called from any thread; each image is one thread's.
class GdLibrary {
 public:
  gdImagePtr (*CreateTrueColor)(int sx, int sy);
  void (*Destroy)(gdImagePtr im);
  void (*SetPixel)(gdImagePtr im, int x, int y, int color);
  int (*GetTrueColorPixel)(gdImagePtr im, int x, int y);
  void (*Line)(gdImagePtr im, int x1, int y1, int x2, int y2, int color);
  void (*FilledRectangle)(gdImagePtr im, int x1, int y1, int x2, int y2, int color);
  void (*OpenPolygon)(gdImagePtr im, gdPointPtr p, int n, int c);
  void (*SetThickness)(gdImagePtr im, int thickness);
  void* (*PngPtr)(gdImagePtr im, int* size);
  void (*Free)(void* m);

  // The library, loaded by the first call.
  // Throws zefra::Error when it cannot be loaded or lacks a function.
  static const GdLibrary& Get();

 private:
  GdLibrary();
};

}  // namespace zefra::server
