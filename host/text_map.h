#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zefra::text {

// Hashes text keys so that a map keyed by std::string is searched with a std::string_view,
// without making a string for each search.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A map by text, searched by std::string or std::string_view alike.
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// What `make` gives for each of the last texts asked for, up to `kKept` of them, emptied when full:
// a memo of what is worked out from a statement's text, which texts with spliced values would
// otherwise grow without end. The reference Get returns is valid until the next call.
// Thread safety: none; keep one per thread.
template <class Value, std::size_t kKept = 512>
class KeptByText {
 public:
  template <class Make>
  const Value& Get(std::string_view text, Make&& make) {
    if (auto found = kept_.find(text); found != kept_.end()) return found->second;
    if (kept_.size() >= kKept) kept_.clear();
    return kept_.emplace(std::string(text), make(text)).first->second;
  }

 private:
  TextMap<Value> kept_;
};

}  // namespace zefra::text
