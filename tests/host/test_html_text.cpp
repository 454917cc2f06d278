#include <gtest/gtest.h>

#include "host/html_text.h"

using zefra::host::BodyWithLineBreaks;

TEST(BodyWithLineBreaks, PlainTextShowsItsLineBreaksAndMarkupIsLeftAlone) {
  struct Case {
    const char* body;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"a\r\nb\nc\rd", "a<br>\r\nb<br>\nc<br>\rd"},
      {"a\n\nb\r\n", "a<br>\n<br>\nb<br>\r\n"},
      {"3 < 5\n5 > 3", "3 < 5<br>\n5 > 3"},  // comparisons are not markup
      {"a <2\nb", "a <2<br>\nb"},
      {"<p>a</p>\n<p>b</p>", "<p>a</p>\n<p>b</p>"},
      {"a<br>b\nc", "a<br>b\nc"},
      {"text\n</div>", "text\n</div>"},
      {"<!-- note -->\nx", "<!-- note -->\nx"},
      {"尾巴<", "尾巴<"},
  };
  for (const Case& c : cases) EXPECT_EQ(BodyWithLineBreaks(c.body), c.shown) << c.body;
}
