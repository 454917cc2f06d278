#pragma once
#include <string>
#include <string_view>

namespace zefra::testing {

// A page that drives the back office in the frame `f` (which opens at the
// login page) and writes what it finds into its "result" element for
// --dump-dom to show. `script` runs with `f` and two helpers:
// log(text) adds "text;" to the result, shows(element, text) tells whether
// the element exists and holds the text.
std::string FrameDriverPage(std::string_view script);

}  // namespace zefra::testing
