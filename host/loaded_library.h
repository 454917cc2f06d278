#pragma once
#include <string>

namespace zefra::host {

// A shared library opened with dlopen when first needed rather than linked to the
// program, so that the libraries it pulls in are not mapped and relocated at every
// start of a command that never uses it. It stays open for the life of the process:
// what it made may still be alive, and its threads may still run.
// Thread safety: const members may be called from any thread.
class LoadedLibrary {
 public:
  // Opens `soname` as the dynamic linker finds it.
  // Throws zefra::Error naming the library and the loader's reason when it cannot.
  explicit LoadedLibrary(std::string soname);

  // Sets `to` to the function `name` of the library.
  // Throws zefra::Error when the library has no such symbol.
  template <typename Pointer>
  void Resolve(const char* name, Pointer& to) const {
    to = reinterpret_cast<Pointer>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  const std::string soname_;
  void* const handle_;
};

}  // namespace zefra::host
