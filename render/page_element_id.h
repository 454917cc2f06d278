#pragma once
#include <string>
#include <string_view>

namespace zefra {

// Element ids that must be unique on one page (marquee boxes, pop-up
// advertisements). The id is a digest of what the element shows, followed by
// how many elements of that digest the page has built so far ("9f..c1_2").
//
// Why not the clock or a random number: a kept page (the server's page cache)
// serves the ids of its first render again while its live tags render anew, so
// ids must come out the same on every render, or a kept answer would differ
// from a fresh one; and a bare per-page count would start again at 1 in the
// live tags and meet the kept ids. Elements showing the same thing share their
// digest and are told apart by the count. Runs on the page's thread; the count
// is kept per page (the thread's current request).
class PageElementId {
 public:
  static std::string Next(std::string_view shown);
};

}  // namespace zefra
