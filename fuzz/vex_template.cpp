// The block template engine driven by the input: the first part is the
// template text, each further part one step (cut a block, set, append or
// remove a variable, fill a block, choose how unknowns go). Errors are the
// engine's own (an ended response or zefra::Error), never a crash; a text
// without braces and block markers comes back as it went in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"
#include "template/vex_template.h"

using zefra::fuzz::FuzzInput;
using zefra::fuzz::FuzzSite;

namespace {

// Values are filled variable by variable, so a value's placeholders are filled
// by the variables set after it: values naming each other multiply the text
// with each link, and a block naming its own list multiplies it with each
// fill. That is the engine's design (page text visitors wrote has its braces
// made inert before it reaches a template), so the steps stay within bounds
// that still reach every path of the engine but keep each input quick.
constexpr int kMaxFills = 8;
constexpr std::size_t kMaxValueBraces = 6;      // in all values set at one time
constexpr std::size_t kMaxTemplateBraces = 64;  // a template with more fills no block
constexpr std::size_t kMaxListBytes = 4096;     // a list this long is filled no further

std::size_t Braces(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
}

void RunSteps(zefra::vexTemplate& engine, FuzzInput& input) {
  const std::string_view text = input.Next();
  engine.set_file("h", std::string(text));
  int fills = Braces(text) > kMaxTemplateBraces ? kMaxFills : 0;
  std::map<std::string, std::size_t, std::less<>> valueBraces;
  std::size_t totalValueBraces = 0;
  // Sets the count of braces the harness keeps for a value; false when it would go over the bound.
  auto countBraces = [&](std::string_view name, std::size_t braces) {
    const auto found = valueBraces.find(name);
    const std::size_t old = found == valueBraces.end() ? 0 : found->second;
    if (totalValueBraces - old + braces > kMaxValueBraces) return false;
    totalValueBraces = totalValueBraces - old + braces;
    valueBraces[std::string(name)] = braces;
    return true;
  };
  while (!input.Rest().empty()) {
    const std::string_view step = input.Next();
    if (step.empty()) continue;
    const std::string_view arg = step.substr(1);
    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    // Block tags are part of a pattern and come from the tag methods, never
    // from a page or a visitor: names of word characters, as theirs are.
    const bool wordName = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
    switch (step.front()) {
      case 'b':
        if (wordName) engine.set_block("h", name, std::string(name) + "_list");
        break;
      case 'v':
        if (countBraces(name, Braces(value))) engine.set_var(name, value);
        break;
      case 'a': {
        const auto found = valueBraces.find(name);
        if (countBraces(name, (found == valueBraces.end() ? 0 : found->second) + Braces(value))) {
          engine.set_var(name, value, true);
        }
        break;
      }
      case 'u':
        countBraces(name, 0);
        engine.unset_var(name);
        break;
      case 'p': {
        if (!wordName || ++fills > kMaxFills || Braces(value) > 0) break;
        const std::string list = std::string(name) + "_list";
        // Made first when missing, so that its length can be read after the fill.
        if (!countBraces(list, 0)) break;
        engine.set_var(list, "", true);
        engine.parse(list, name, true, value);
        // Read as it is: removing unknowns would hide what the next fill copies.
        const std::string unknowns = engine.get_unknowns();
        engine.set_unknowns("keep");
        const std::string filled = engine.p(list);
        engine.set_unknowns(unknowns);
        if (filled.size() > kMaxListBytes || !countBraces(list, Braces(filled))) fills = kMaxFills;
        break;
      }
      case 'k': engine.set_unknowns(std::string(name)); break;
      default: break;
    }
  }
  engine.parse("out", "h");
  engine.p("out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSite& site = FuzzSite::Get();
  site.FreshPage();
  {
    zefra::vexTemplate engine;
    FuzzInput input(data, size);
    try {
      RunSteps(engine, input);
    } catch (const zefra::host::ResponseEnd&) {
      FuzzSite::Require(!engine.lastError().empty(), "an ended response carries the template error");
    } catch (const zefra::Error&) {
    }
  }

  const std::string text(FuzzInput(data, size).Next());
  if (text.find_first_of("{}") == std::string::npos && text.find("<!--") == std::string::npos) {
    site.FreshPage();
    zefra::vexTemplate plain;
    plain.set_file("h", text);
    plain.set_var("x", "y");
    plain.parse("out", "h");
    FuzzSite::Require(plain.p("out") == text, "a text without braces or blocks fills to itself");
  }
  return 0;
}
