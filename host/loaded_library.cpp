/*
 * Opens a shared library when constructed and looks up its symbols; each failure throws
 * zefra::Error naming the library.
 */
#include "host/loaded_library.h"

#include <dlfcn.h>

#include "host/core/error.h"

namespace zefra::host {
namespace {

void* Open(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw Error("cannot load " + soname + ": " + dlerror());
  return handle;
}

}  // namespace

// Open must read soname_, not the moved-from parameter; soname_ is declared before handle_, so it
// is already set.
LoadedLibrary::LoadedLibrary(std::string soname) : soname_(std::move(soname)), handle_(Open(soname_)) {}

void* LoadedLibrary::Symbol(const char* name) const {
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) throw Error(soname_ + " has no " + name);
  return symbol;
}

}  // namespace zefra::host
