#include "render/page_element_id.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "host/host_objects.h"
#include "host/request_reads.h"

namespace zefra {
namespace {

// FNV-1a, 64 bits: stable across runs and builds, unlike std::hash.
std::uint64_t Digest(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// A page runs on one thread from start to end; a new request starts the counts afresh.
// What is made with a count depends on what came before it on the page: it is never reused on another.
int CountOnThisPage(std::uint64_t digest) {
  host::RequestReads::NoteUnrepeatable();
  thread_local std::weak_ptr<host::Request> counted;
  thread_local std::unordered_map<std::uint64_t, int> counts;
  const auto& page = host::CurrentContext().request;
  if (counted.lock() != page) {
    counted = page;
    counts.clear();
  }
  return ++counts[digest];
}

}  // namespace

std::string PageElementId::Next(std::string_view shown) {
  const std::uint64_t digest = Digest(shown);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return std::string(hex) + "_" + std::to_string(CountOnThisPage(digest));
}

}  // namespace zefra
