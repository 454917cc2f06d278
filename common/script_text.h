#pragma once
#include <string>
#include <string_view>

namespace zefra {

// Escapes text for a JavaScript string literal in either quote style, inside a
// <script> element: the text the browser shows is unchanged and nothing can
// close the literal or the element. A pure function: safe on any thread.
std::string EscapeForScriptString(std::string_view text);

}  // namespace zefra
