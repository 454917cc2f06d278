#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/variant.h"

namespace zefra::host {

// Records what the code running on this thread asks of the page's request and
// session while it lives, so that what that code made can be reused on another
// page that gives the same answers (static generation's tag memo). Off unless
// a scope is open: the request and the session note nothing then. Scopes nest:
// an inner one hands what it recorded on to the outer one when it ends.
// Thread safety: belongs to the thread that made it.
class RequestReads {
 public:
  enum class Kind : std::uint8_t { kItem, kQueryString, kForm, kCookie, kCookieKey, kServerVariable, kSession };
  struct Read {
    Kind kind;
    std::string name;
    std::string key;    // of a cookie with keys (kCookieKey)
    std::string value;  // as given; a session value as its type and text
  };

  RequestReads();
  ~RequestReads();
  RequestReads(const RequestReads&) = delete;
  RequestReads& operator=(const RequestReads&) = delete;

  // Called by the request and the session for each value asked of them.
  static void Note(Kind kind, std::string_view name, std::string_view key, const std::string& value);
  static void NoteSession(std::string_view name, const Variant& value);
  // Something was read that cannot be asked again the same way (the posted files, the names of the posted
  // fields, whether a cookie was signed, a count kept for the page): nothing recorded in this scope repeats.
  static void NoteUnrepeatable();

  bool repeatable() const { return repeatable_; }
  const std::vector<Read>& reads() const { return reads_; }

  // True when the request and the session of the page bound to this thread give the values `reads` recorded.
  static bool StillHold(const std::vector<Read>& reads);

 private:
  RequestReads* outer_;
  std::vector<Read> reads_;
  bool repeatable_ = true;
};

}  // namespace zefra::host
