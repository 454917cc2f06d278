#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace zefra {

// Run-time values that a few built-in templates embed. Each is asked for only
// when the requested template holds it, so the callbacks may read the request
// or the site settings; a callback left empty counts as false / empty text.
struct BuiltinTemplateValues {
  // Scheme and host of the template server ("http://tpl.example"): the sample
  // pictures of the "c_PageHTML" page layouts are addressed from it.
  std::string_view templateServerAddress;
  // True when the site's shop switch is "1": the product detail templates then
  // carry the shopping-cart and bookmark links ("c_ProsInfo_Content").
  std::function<bool()> shopOpen;
  // The request value GuestBoardId as SafeRequest gives it (HTML-encoded), for
  // the hidden field of the guestbook post form ("c_GuestInfo_Post").
  std::function<std::string()> guestBoardId;
};

// The built-in block template of a tag kind (`tagName`, e.g. "c_NewsInfo_List")
// in a display style (`style`, e.g. "3"), or the empty text when the pair has
// none. Both match exactly, letter case included. Lines end in CR LF.
//
// The texts are assembled once, on the first call (thread-safe). A template
// with no run-time values comes back as a view of that ready text, valid for
// the life of the program, and `buffer` is not touched. A template that holds
// run-time values is written into `buffer` and the view points into it, so it
// stays valid until `buffer` changes.
std::string_view BuiltinTemplate(std::string_view tagName, std::string_view style, const BuiltinTemplateValues& values,
                                 std::string& buffer);

}  // namespace zefra
