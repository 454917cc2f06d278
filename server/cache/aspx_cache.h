#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "host/host_objects.h"

namespace zefra::server {

// Whole pages of the ".aspx" addresses, kept as files in the site folder
// "/aspx/" (which the back office empties) and served from there on later
// requests. A page is written beside its place under a unique name and
// renamed in, so a reader never sees part of a page and writers of one
// address at once each leave a whole one. Past the cap on the folder's size,
// pages are served without being kept.
// Thread safety: every member may be called from any thread.
class AspxCache {
 public:
  explicit AspxCache(std::uint64_t maxBytes) : maxBytes_(maxBytes) {}

  // The kept file of the page named `name` (the address without ".aspx", an id-character name).
  std::optional<std::string> Find(const host::Server& server, const std::string& name) const;
  // Keeps the page's bytes; a failure is logged, the page is still served.
  void Store(const host::Server& server, const std::string& name, const std::string& bytes);

 private:
  static std::string SitePathOf(const std::string& name) { return "/aspx/" + name + ".html"; }
  static std::uint64_t Measure(const std::string& folder);

  const std::uint64_t maxBytes_;
  std::mutex mutex_;
  bool measured_ = false;
  std::uint64_t bytes_ = 0;  // what the folder holds, as last measured plus what was written since
  std::chrono::steady_clock::time_point measuredAt_;
};

}  // namespace zefra::server
