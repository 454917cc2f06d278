#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_probe.h"

namespace zefra::testing {

// A value as it goes on the wire (CP936 bytes, or bytes that are no CP936);
// `isText` when the server reads text from it.
struct BadValue {
  const char* name;
  std::string bytes;
  bool isText = true;
};

// Pieces of markup among the values: an answer holding one unescaped lets a sent value run in the browser.
extern const char* const kScriptMarker;
extern const char* const kTagMarker;

// The values every field is sent (over-long ones of `longLength` bytes): empty,
// binary, invalid CP936, quotes, SQL and script fragments, paths, numbers out of range.
std::vector<BadValue> BadValues(std::size_t longLength);

// What an answer must never hold: a sent fragment unescaped, a statement, a
// driver message, the site's path; and a redirect leaves the site never.
void ExpectNothingLeaks(const HttpProbeAnswer& answer, const std::string& siteRoot, const std::string& where);

// Whether a stored text is the engine's safe request value (its markup characters encoded).
bool LooksEscaped(const std::string& stored);

// An urlencoded form body: the values of `fields` (UTF-8) sent as CP936, the one of `field` replaced by `bytes`.
std::string FormBodyWith(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& field,
                         const std::string& bytes);

}  // namespace zefra::testing
