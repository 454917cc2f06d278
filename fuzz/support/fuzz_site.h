#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_objects.h"

namespace zefra::fuzz {

// The scratch site a fuzz target works in: a temporary folder (removed when
// the process exits normally) that is also the site root of a page bound to the
// calling thread, so that components made by the target find their host
// objects. Log lines are dropped: inputs that log are the normal case here.
class FuzzSite {
 public:
  // The one site of this process, made on first use.
  static FuzzSite& Get();

  const std::filesystem::path& root() const { return root_; }
  host::Server& server() { return *context_.server; }
  host::Response& response() { return *context_.response; }
  // A new request and response bound to the thread, for one input: components
  // made after it write there, and nothing piles up from input to input.
  void FreshPage();
  // A fresh empty folder inside the root for one input; the previous one is removed.
  std::filesystem::path FreshRun();
  // Aborts the run (a finding) with the message when `holds` is false.
  static void Require(bool holds, std::string_view what);

  FuzzSite(const FuzzSite&) = delete;
  FuzzSite& operator=(const FuzzSite&) = delete;

 private:
  FuzzSite();

  std::filesystem::path root_;
  std::shared_ptr<host::SiteConfig> config_;
  host::HostContext context_;
  std::unique_ptr<host::ContextBinding> binding_;
};

// Splits the fuzzer's bytes into parts at a separator byte, so that one input
// can carry several fields (a name and a value, a header and a body).
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  // The bytes up to the next separator (0xFF), or the rest.
  std::string_view Next();
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace zefra::fuzz
