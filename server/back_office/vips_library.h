#pragma once
#include <vips/vips.h>

namespace zefra::server {

// libvips, loaded with dlopen on the first picture rather than linked: it pulls
// in about a hundred libraries (codecs, fonts, graphics) that every start of the
// program would otherwise map and relocate, where only uploads use them.
// The functions are libvips's own (and the two of GLib it hands memory back
// through), with their signatures; see its documentation.
// Thread safety: Get may be called from any thread; libvips's functions are
// thread-safe once started.
class VipsLibrary {
 public:
  int (*thumbnail_buffer)(void* buf, size_t len, VipsImage** out, int width, ...);
  int (*pngsave_buffer)(VipsImage* in, void** buf, size_t* len, ...);
  int (*gifsave_buffer)(VipsImage* in, void** buf, size_t* len, ...);
  int (*webpsave_buffer)(VipsImage* in, void** buf, size_t* len, ...);
  int (*jpegsave_buffer)(VipsImage* in, void** buf, size_t* len, ...);
  const char* (*error_buffer)();
  void (*error_clear)();
  void (*object_unref)(gpointer object);  // g_object_unref
  void (*free)(gpointer memory);          // g_free

  // The library, loaded and started (with its cache of operations off) by the first call.
  // Throws zefra::Error when it cannot be loaded, lacks a function, or will not start.
  static const VipsLibrary& Get();

 private:
  VipsLibrary();
};

}  // namespace zefra::server
