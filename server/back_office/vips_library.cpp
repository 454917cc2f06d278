#include "server/back_office/vips_library.h"

#include <string>

#include "host/core/error.h"
#include "host/loaded_library.h"

namespace zefra::server {

VipsLibrary::VipsLibrary() {
  const host::LoadedLibrary library(ZEFRA_VIPS_LIBRARY);
  int (*version)(int);
  int (*init)(const char*);
  int (*cacheSetMax)(int);
  library.Resolve("vips_version", version);
  library.Resolve("vips_init", init);
  library.Resolve("vips_cache_set_max", cacheSetMax);
  library.Resolve("vips_thumbnail_buffer", thumbnail_buffer);
  library.Resolve("vips_pngsave_buffer", pngsave_buffer);
  library.Resolve("vips_gifsave_buffer", gifsave_buffer);
  library.Resolve("vips_webpsave_buffer", webpsave_buffer);
  library.Resolve("vips_jpegsave_buffer", jpegsave_buffer);
  library.Resolve("vips_error_buffer", error_buffer);
  library.Resolve("vips_error_clear", error_clear);
  library.Resolve("g_object_unref", object_unref);
  library.Resolve("g_free", free);
  // The check VIPS_INIT makes: the structures in the headers we were built with must match.
  if (version(0) != VIPS_MAJOR_VERSION || version(1) != VIPS_MINOR_VERSION) {
    throw Error("libvips " + std::to_string(version(0)) + "." + std::to_string(version(1)) +
                " is loaded where " + std::to_string(VIPS_MAJOR_VERSION) + "." +
                std::to_string(VIPS_MINOR_VERSION) + " was built against");
  }
  if (init("zefra") != 0) throw Error(std::string("libvips cannot start: ") + error_buffer());
  // Every upload is a new picture: a cache of operations would only hold memory.
  cacheSetMax(0);
}

const VipsLibrary& VipsLibrary::Get() {
  static const VipsLibrary library;
  return library;
}

}  // namespace zefra::server
