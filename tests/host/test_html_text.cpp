/*
 * Checks, by tables of input and expected output, how text is made ready for a page.
 * BodyWithLineBreaks marks the line breaks of plain text but leaves a body holding markup
 * untouched, and three escapes each replace only their own set of characters with entities.
 */
#include <gtest/gtest.h>

#include "host/host_objects.h"
#include "host/html_text.h"

using zefra::host::BodyWithLineBreaks;

// Each of \r\n, \n and \r gets a <br> in front of it, with the break itself kept. A '<' followed
// by a space, a digit or the end of text counts as plain text. Any tag, closing tag or comment
// leaves the whole body unchanged.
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

// The three escapes of text into a page: an element's text, an attribute's value, and text that
// must not open a tag of the template.
TEST(HtmlEscapes, EachCharacterOfItsSetBecomesItsEntityAndTheRestStays) {
  struct Case {
    const char* text;
    const char* encoded;    // Server::HTMLEncode
    const char* attribute;  // HtmlAttributeText
    const char* braceFree;  // BraceFreeText
  } cases[] = {
      {"", "", "", ""},
      {"plain 文字", "plain 文字", "plain 文字", "plain 文字"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f", "a&b<c>d\"e'f"},
      {"<<>>", "&lt;&lt;&gt;&gt;", "&lt;&lt;&gt;&gt;", "<<>>"},
      {"'x'", "'x'", "&#39;x&#39;", "'x'"},
      {"{<zzjz>}", "{&lt;zzjz&gt;}", "{&lt;zzjz&gt;}", "&#123;<zzjz>&#125;"},
      {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;"},
  };
  // Every case runs through all three escapes, so the last row shows that an existing entity is
  // escaped again, not recognised.
  for (const Case& c : cases) {
    EXPECT_EQ(zefra::host::Server::HTMLEncode(c.text), c.encoded) << c.text;
    EXPECT_EQ(zefra::host::HtmlAttributeText(c.text), c.attribute) << c.text;
    EXPECT_EQ(zefra::host::BraceFreeText(c.text), c.braceFree) << c.text;
  }
}
