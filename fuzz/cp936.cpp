// CP936 conversion both ways. Any bytes decode to valid UTF-8; bytes that
// decode without a replacement character encode back to themselves; any
// UTF-8 text encodes and decodes back to itself, but for the characters
// CP936 cannot hold, which become "?".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_site.h"
#include "host/text.h"

using namespace zefra;
using zefra::fuzz::FuzzSite;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void CheckEncodeDecode(std::string_view utf8) {
  const std::string back = text::FromCp936(text::ToCp936(utf8));
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < utf8.size()) {
    const char32_t original = text::NextCodePoint(utf8, a);
    // iconv leaves out Unicode's tag characters (U+E0000-U+E007F), invisible marks of
    // language or of a flag's region, rather than writing "?" for them.
    if (original >= 0xE0000 && original <= 0xE007F) continue;
    if (b == back.size()) break;
    const char32_t returned = text::NextCodePoint(back, b);
    FuzzSite::Require(returned == original || returned == U'?', "a character comes back as itself or as \"?\"");
  }
  FuzzSite::Require(a == utf8.size() && b == back.size(), "as many characters come back as went out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = text::FromCp936(bytes);
  FuzzSite::Require(text::IsValidUtf8(decoded), "decoded CP936 is valid UTF-8");
  if (decoded.find(kReplacement) == std::string::npos) {
    FuzzSite::Require(text::ToCp936(decoded) == bytes, "valid CP936 encodes back to the same bytes");
  }
  CheckEncodeDecode(decoded);
  if (text::IsValidUtf8(bytes)) CheckEncodeDecode(bytes);
  return 0;
}
