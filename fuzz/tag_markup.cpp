// Tag markup and page-content tags found in a template text, as the page
// runner reads a page: every tag lies inside the text, in order, on one line,
// and starts with its opening literal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/common_class.h"
#include "fuzz/support/fuzz_site.h"
#include "host/text.h"
#include "server/site/page_template.h"

using zefra::fuzz::FuzzSite;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& found : {zefra::Common_Class::FindControls(text), zefra::Common_Class::FindBoardPlaceholders(text)}) {
    const char* previousEnd = text.data();
    for (const std::string_view markup : found) {
      FuzzSite::Require(markup.data() >= previousEnd && markup.data() + markup.size() <= text.data() + text.size(),
                        "markups lie inside the text, in order");
      FuzzSite::Require(markup.find('\n') == std::string_view::npos, "a markup stays on one line");
      FuzzSite::Require(zefra::StartsWithNoCase(markup, "{<zzjz") || markup.starts_with("{#页面内容"),
                        "a markup starts with its opening literal");
      previousEnd = markup.data() + markup.size();
    }
  }

  const auto page = zefra::server::PageTemplate::FromText(text);
  std::size_t end = 0;
  for (const auto& tag : page->tags()) {
    FuzzSite::Require(tag.position >= end && tag.position + tag.length <= page->text().size(),
                      "page tags lie inside the text, none overlapping");
    for (const auto& [name, value] : tag.parameters) {
      FuzzSite::Require(name.find('=') == std::string::npos, "a parameter name holds no \"=\"");
    }
    end = tag.position + tag.length;
  }
  return 0;
}
