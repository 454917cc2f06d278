/*
 * Turns a programmatic name into a new object: first from classes this process registered itself,
 * then through a shared library named by the text before the first dot. A process-wide loader
 * looks for lib<name>.so, ignoring letter case, in the search folders and caches each entry point
 * under one mutex. The search path is ZEFRA_COMPONENT_PATH, then the program's folder, then the
 * folder of the file holding this code.
 */
#include "host/component_registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "host/core/error.h"
#include "host/program_files.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::host {
namespace {

using CreateFunction = Dispatchable* (*)(const char*);

std::string FolderOfThisLibrary() {
  Dl_info info{};
  // dladdr on a function defined here reports the file this code was loaded from; when that fails,
  // the folder is left out of the search path.
  if (dladdr(reinterpret_cast<void*>(&ComponentSearchPath), &info) && info.dli_fname) {
    return fs::path(info.dli_fname).parent_path().string();
  }
  return {};
}

// The file lib<name>.so in `folder`, matching the name without regard to case.
std::string FindLibraryFile(const std::string& folder, const std::string& libraryName) {
  return text::FindNoCase(folder, "lib" + ToLowerAscii(libraryName) + ".so").value_or(std::string());
}

class LibraryLoader {
 public:
  // Libraries stay loaded for the life of the process: objects they made may still be alive.
  CreateFunction entryFor(const std::string& libraryName) {
    std::lock_guard lock(mutex_);
    auto key = ToLowerAscii(libraryName);
    // A cached null is returned too, so a library that was missing once is not searched for again
    // while the process lives.
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    CreateFunction entry = load(libraryName);
    entries_[key] = entry;
    return entry;
  }

 private:
  CreateFunction load(const std::string& libraryName) {
    for (const auto& folder : ComponentSearchPath()) {
      std::string file = FindLibraryFile(folder, libraryName);
      if (file.empty()) continue;
      // The first folder that holds the file wins; if that file fails to load or lacks the entry
      // symbol, later folders are not tried.
      void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) throw Error("cannot load component library " + file + ": " + dlerror());
      auto entry = reinterpret_cast<CreateFunction>(dlsym(handle, "zefra_create_component"));
      if (!entry) throw Error("component library " + file + " has no zefra_create_component");
      return entry;
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, CreateFunction> entries_;
};

LibraryLoader& Loader() {
  static LibraryLoader loader;
  return loader;
}

}  // namespace

std::vector<std::string> ComponentSearchPath() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("ZEFRA_COMPONENT_PATH")) {
    std::string list = path;
    std::size_t start = 0;
    // Using <= lets the final segment be read: "a::b:" yields "a" and "b", and the empty segments
    // are skipped by the end > start test.
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (auto folder : {ProgramFolder(), FolderOfThisLibrary()}) {
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

ObjectPtr CreateObject(std::string_view progId) {
  if (auto local = LocalComponents::instance().create(progId)) return ObjectPtr(std::move(local));
  auto dot = progId.find('.');
  if (dot != std::string_view::npos && dot > 0) {
    if (auto entry = Loader().entryFor(std::string(progId.substr(0, dot)))) {
      std::string id(progId);
      // The library receives the whole ProgID and may return null for a class it does not offer,
      // which ends in the throw below.
      if (Dispatchable* object = entry(id.c_str())) return ObjectPtr(object);
    }
  }
  throw Error("unknown component '" + std::string(progId) + "'");
}

}  // namespace zefra::host
