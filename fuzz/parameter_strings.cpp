// Tag parameter strings: any text parses; a string written from (name, value)
// pairs the way the designer saves them parses back to the same pairs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/common_class.h"
#include "fuzz/support/fuzz_site.h"
#include "host/text.h"

using zefra::Common_Class;
using zefra::fuzz::FuzzInput;
using zefra::fuzz::FuzzSite;

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : Common_Class::ParseParametersArry(raw)) {
    FuzzSite::Require(name.find('=') == std::string::npos && name.find('"') == std::string::npos &&
                          value.find('"') == std::string::npos,
                      "parsed names hold no \"=\" and no quote, values no quote");
  }

  // Pairs from the input: a name of identifier characters, a value without
  // quotes that neither starts nor ends with a space (the saved form trims
  // the item, and "=\" " would end it early).
  std::vector<std::pair<std::string, std::string>> pairs;
  FuzzInput input(data, size);
  while (!input.Rest().empty()) {
    std::string name;
    for (char c : input.Next()) {
      if (IsNameCharacter(c)) name += c;
    }
    std::string value(input.Next());
    std::erase(value, '"');
    while (!value.empty() && value.back() == ' ') value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (!name.empty()) pairs.emplace_back(name, value);
  }
  std::string saved;
  for (const auto& [name, value] : pairs) saved += name + "=\"" + value + "\" ";
  FuzzSite::Require(Common_Class::ParseParametersArry(saved) == pairs, "saved parameters parse back to their pairs");
  return 0;
}
