// The block template engine driven by the input: the first part is the
// template text, each further part one step (cut a block, set, append or
// remove a variable, fill a block, choose how unknowns go). Errors are the
// engine's own (an ended response or zefra::Error), never a crash; a text
// without braces and block markers comes back as it went in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"
#include "template/vex_template.h"

using zefra::fuzz::FuzzInput;
using zefra::fuzz::FuzzSite;

namespace {

// A block filled into a variable it holds doubles with each fill: templates
// may do that, so the steps fill a few times only.
constexpr int kMaxFills = 8;

void RunSteps(zefra::vexTemplate& engine, FuzzInput& input) {
  engine.set_file("h", std::string(input.Next()));
  int fills = 0;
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
      case 'v': engine.set_var(name, value); break;
      case 'a': engine.set_var(name, value, true); break;
      case 'u': engine.unset_var(name); break;
      case 'p':
        if (wordName && ++fills <= kMaxFills) engine.parse(std::string(name) + "_list", name, true, value);
        break;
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
