/*
 * Renders each advertisement tag of a WebFunction built by ModuleSite and compares the markup byte
 * for byte. The fixture's advert() gives every case the same name and a 300 by 80 size; each test
 * then sets the fields of one advert kind, calls its c_Adv_ method and checks the text. Kinds
 * covered: logo pictures and movies, slide shows built only from complete slots, pop-ups whose
 * stored content is escaped and written into a new window, floating pictures and two-sided
 * couplets. Pop-up ids are also checked to differ within one request and to repeat in the same
 * order for a new request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_objects.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// Opening shared by every logo cell; the background URL and the rest of the cell follow it in each
// expected text.
const std::string kTableStart =
    "<table width=\"100%\" height=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td background=\"";

// Mixing the gtest fixture with ModuleSite lets the tests call tag(), storedTemplate and exec and
// reach page directly.
struct AdvertTest : ::testing::Test, ModuleSite {
  std::unique_ptr<WebFunction> advert() {
    // The name and size set here are what the expected texts rely on: the name as alt text and
    // title, 300 and 80 as width and height.
    auto t = tag();
    t->AdvName = "广告";
    t->AdvWidth = "300";
    t->AdvHeight = "80";
    return t;
  }

  // The text between "d_" and the next quote: the pop-up's element id.
  static std::string PopUpId(const std::string& html) {
    // The 6 skips the six characters of id="d_; for html containing id="d_ab12" the result is
    // ab12.
    const std::size_t start = html.find("id=\"d_") + 6;
    return html.substr(start, html.find('"', start) - start);
  }
};

TEST_F(AdvertTest, LogoPictureAlignmentFilterAndLink) {
  struct Case {
    const char* url;
    const char* site;
    const char* style;
    const char* align;
    const char* cell;  // everything after the background attribute
  } cases[] = {
      {"a.jpg", "http://x.cn/", "1", "5",
       "\" align='right' valign='top'><a href='http://x.cn/' target='_blank'><img src='a.jpg' width='300' "
       "height='80' style='FILTER:Alpha(Opacity=50)' alt='广告' border='0'></a></td></tr></table>"},
      {"a.jpg", "", "16", "8",
       "\" align='right' valign='bottom'><img src='a.jpg' width='300' height='80' style='FILTER:invert' alt='广告' "
       "border='0'></td></tr></table>"},
      {"a.jpg", "", "10", "1",
       "\" align='center' valign='middle'><img src='a.jpg' width='300' height='80' "
       "style='FILTER:Shadow(Color=#999999, Direction=45)' alt='广告' border='0'></td></tr></table>"},
      // Outside the lists: no filter text, the left-middle cell.
      {"a.jpg", "", "17", "9",
       "\" align='left' valign='middle'><img src='a.jpg' width='300' height='80' style='FILTER:' alt='广告' "
       "border='0'></td></tr></table>"},
      {"a.jpg", "", "", "",
       "\" align='left' valign='middle'><img src='a.jpg' width='300' height='80' style='FILTER:' alt='广告' "
       "border='0'></td></tr></table>"},
      // A query after ".swf" makes a picture.
      {"m.swf?v=2", "", "7", "3",
       "\" align='left' valign='top'><img src='m.swf?v=2' width='300' height='80' style='FILTER:gray' alt='广告' "
       "border='0'></td></tr></table>"},
      // No picture: the cell alone, even with a link.
      {"", "http://x.cn/", "1", "4", "\" align='center' valign='top'></td></tr></table>"},
  };
  // Target and background are the same in every case, so only picture, link, filter style and
  // alignment vary. As the cases show, align 5 gives right-top, 8 right-bottom, 1 center-middle, 3
  // left-top, 4 center-top, and 9 or empty left-middle.
  for (const auto& c : cases) {
    auto t = advert();
    t->AdvUrl = c.url;
    t->AdvSite = c.site;
    t->AdvBlank = "_blank";
    t->imgStyle = c.style;
    t->AdvAlign = c.align;
    t->AdvBgUrl = "bg.gif";
    // The URL and style go into the failure message because several cases share a URL.
    EXPECT_EQ(t->c_Adv_LogoAdv().toText(), kTableStart + "bg.gif" + c.cell) << c.url << " " << c.style;
  }
}

TEST_F(AdvertTest, LogoMovieInCapitalsAndTransparent) {
  const std::string object =
      "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
      "codebase=\"http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=7,0,19,0\" "
      "width=\"300\" height=\"80\">\r\n"
      "<param name=\"movie\" value=\"/m/Logo.SWF\" />\r\n"
      "<param name=\"quality\" value=\"high\" />\r\n";
  const std::string embedTail =
      "src=\"/m/Logo.SWF\" quality=\"high\" pluginspage=\"http://www.macromedia.com/go/getflashplayer\" "
      "type=\"application/x-shockwave-flash\" width=\"300\" height=\"80\"></embed>";
  // The movie is recognised despite the upper-case .SWF extension; its markup is an object with a
  // nested embed and no link, even though AdvSite is set, and align 2 places it right-middle.
  auto plain = advert();
  plain->AdvUrl = "/m/Logo.SWF";
  plain->AdvSite = "http://x.cn/";
  plain->AdvAlign = "2";
  EXPECT_EQ(plain->c_Adv_LogoAdv().toText(), kTableStart + "\" align='right' valign='middle'>" + object +
                                                 "<embed " + embedTail + "\r\n</object></td></tr></table>");

  // Set only after the first render, these addresses are shown to replace the default hosts in
  // both the codebase and the player page link of later renders.
  page.config().flashDownloadAddress = "https://dl.example";
  page.config().flashPlayerAddress = "https://player.example";
  auto transparent = advert();
  transparent->AdvUrl = "/m/Logo.SWF";
  // AdvBlank set to transparent adds a wmode attribute to the embed and a wmode param after it.
  transparent->AdvBlank = "transparent";
  const std::string html = transparent->c_Adv_LogoAdv().toText();
  EXPECT_NE(html.find("codebase=\"https://dl.example/pub/shockwave/cabs/flash/swflash.cab#version=7,0,19,0\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<embed wmode=\"transparent\" src=\"/m/Logo.SWF\" quality=\"high\" "
                      "pluginspage=\"https://player.example/go/getflashplayer\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("></embed>\r\n<param name=\"wmode\" value=\"transparent\">\r\n</object></td></tr></table>"),
            std::string::npos)
      << html;
}

TEST_F(AdvertTest, SlideShowTakesCompleteSlotsOnlyAndIsFramed) {
  auto t = advert();
  t->AdvConImg1 = "/p/1.jpg";
  t->AdvConUrl1 = "/a";
  t->AdvConImg2 = "/p/2.jpg";  // no link: skipped
  t->AdvConImg3 = "/p/3\".jpg";
  t->AdvConUrl3 = "/c?x=1&y=<2>";
  t->AdvConUrl4 = "/d";  // no picture: skipped
  t->AdvName = "新品\"上市\"";
  t->Width = "300";
  // Slots 1 and 3 are the only ones with both a picture and a link. The name, picture path and
  // link are escaped, so quotes become &quot; and &, < and > become entities. The container height
  // stays empty because Height is unset, while each picture takes AdvHeight.
  const std::string html = t->c_Adv_PayAdv().toText();
  // The 4 skips id=" only, so the id keeps its s_ prefix, which the character check below allows
  // alongside hex digits.
  const std::size_t idAt = html.find("id=\"s_") + 4;
  const std::string id = html.substr(idAt, html.find('"', idAt) - idAt);
  const std::string picture = " alt=\"新品&quot;上市&quot;\" width=\"300\" height=\"80\" "
                              "style=\"display:block;max-width:100%;height:auto;border:0\"></a>";
  // Plain pictures, no plug-in: the first shown, the others hidden until the script shows them in turn.
  EXPECT_EQ(html,
            "<div style=\"text-align:center;width:300px; height:;overflow:\" class=\"\"> <div id=\"" + id +
                "\" class=\"slide-show\" style=\"overflow:hidden;max-width:100%\">"
                "<a href=\"/a\"><img src=\"/p/1.jpg\"" + picture +
                "<a href=\"/c?x=1&amp;y=&lt;2&gt;\" style=\"display:none\"><img src=\"/p/3&quot;.jpg\"" + picture +
                "</div>\r\n<script>(function(){var s=document.getElementById('" + id +
                "').getElementsByTagName('a'),i=0;if(s.length<2)return;setInterval(function(){"
                "s[i].style.display='none';i=(i+1)%s.length;s[i].style.display='';},4000);})();</script></div>");
  // The script looks the element up by this id, so it may hold only s_, digits and lower-case hex
  // letters.
  EXPECT_EQ(id.find_first_not_of("s_0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(html.find("object"), std::string::npos);

  // Without a name the pictures still tell what they are; without sizes they keep their own.
  auto plain = tag();
  plain->AdvConImg1 = "/p/1.jpg";
  plain->AdvConUrl1 = "/a";
  // tag() alone leaves name and size unset. The alt falls back to a fixed text, and no width or
  // height attributes are written: the find expects style right after alt.
  const std::string one = plain->c_Adv_PayAdv().toText();
  EXPECT_NE(one.find("<a href=\"/a\"><img src=\"/p/1.jpg\" alt=\"幻灯广告\" style="), std::string::npos) << one;

  auto none = advert();
  none->AdvConImg1 = "/p/1.jpg";
  none->AdvConUrl2 = "/b";
  none->Width = "300";
  // Slot 1 lacks a link and slot 2 a picture, so no slot is complete and the tag returns a message
  // instead of markup.
  EXPECT_EQ(none->c_Adv_PayAdv().toText(), "至少选择一个轮换图片");
}

TEST_F(AdvertTest, PopUpShowsTheStoredHtmlAsText) {
  // Stores the HTML under the name that mod_Content refers to.
  storedTemplate("popHtml", "<b>欢迎</b>");
  auto t = advert();
  t->mod_Content = "popHtml";
  // The stored HTML sits escaped inside a hidden div. After 1500 ms the script opens a window of
  // the advert's size, writes the div's innerText (the unescaped HTML) into it and titles it with
  // the advert's name.
  const std::string html = t->c_Adv_PopAdv().toText();
  const std::string id = PopUpId(html);
  ASSERT_FALSE(id.empty()) << html;
  EXPECT_EQ(html, "<div id=\"d_" + id + "\" style=\"display:none\">\r\n"
                  "&lt;b&gt;欢迎&lt;/b&gt;\r\n"
                  "</div><script language=\"javascript\">\r\n"
                  "function f_" + id + "(){\r\n"
                  "var Advtitle = \"广告\";\r\n"
                  "var w_" + id + "=window.open('about:blank','m_" + id +
                  "','width=300,height=80,left=0,top=0, toolbar=0,menubar=0,status=0,location=0,scrollbars=auto,"
                  "resizable=1');\r\n"
                  "w_" + id + ".document.write(document.all('d_" + id + "').innerText);w_" + id +
                  ".document.title=Advtitle;}\r\n"
                  "setTimeout(\"f_" + id + "()\", 1500);\r\n"
                  "</script>");
  // Only letters, digits and "_": the id also names a function and a variable.
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef_"), std::string::npos) << id;

  // A row written straight into Controls_Mod is found the same way, and its ampersand is escaped.
  exec("INSERT INTO Controls_Mod (mod_Content, mod_Content_val) VALUES ('plain', 'a & b')");
  auto plain = advert();
  plain->mod_Content = "plain";
  EXPECT_NE(plain->c_Adv_PopAdv().toText().find("\r\na &amp; b\r\n</div>"), std::string::npos);

  auto missing = advert();
  missing->mod_Content = "nothing";
  // An unknown name yields a fixed no-content text inside the div rather than an empty div.
  EXPECT_NE(missing->c_Adv_PopAdv().toText().find("\r\n没有内容\r\n</div>"), std::string::npos);
}

TEST_F(AdvertTest, PopUpIdsDifferOnOnePageAndRepeatOnTheNextRender) {
  storedTemplate("popHtml", "<b>欢迎</b>");
  auto render = [&] {
    auto t = advert();
    t->mod_Content = "popHtml";
    return PopUpId(t->c_Adv_PopAdv().toText());
  };
  // Two identical pop-ups and a different one, built within the same second on one page.
  const std::string first = render(), second = render();
  auto other = advert();
  other->mod_Content = "popHtml";
  other->AdvName = "另一个";
  const std::string third = PopUpId(other->c_Adv_PopAdv().toText());
  EXPECT_NE(first, second);
  EXPECT_NE(first, third);
  EXPECT_NE(second, third);

  // A new page (request) builds the same ids again: a kept page stays byte-identical to a fresh one.
  std::shared_ptr<host::Request> next = std::make_shared<host::Request>();
  host::HostContext context = host::CurrentContext();
  context.request = next;
  host::ContextBinding binding(context);
  EXPECT_EQ(render(), first);
  EXPECT_EQ(render(), second);
}

TEST_F(AdvertTest, FloatingPicture) {
  auto t = advert();
  t->AdvSite = "http://x.cn/";
  t->AdvBlank = "_blank";
  t->AdvUrl = "/p/f.gif";
  // The picture's attributes are written unquoted, with size and alt taken from the advert, and
  // the closing script calls no1(), the function named after the div.
  EXPECT_EQ(t->c_Adv_FloatAdv().toText(),
            "<script language=\"javascript\" src=\"/include/float.js\"></script>\r\n"
            "<div id=no1 style=\"POSITION: absolute;\" onMouseover=\"stopme('no1')\" onMouseout=\"movechip('no1')\">"
            "<a href=\"http://x.cn/\" target=_blank><img src=/p/f.gif  width=300   height=80 alt=广告 border=0></a>"
            "</div><script>no1();</script>");
}

TEST_F(AdvertTest, CoupletDefaultsToTheMainAdvertOnBothSides) {
  const std::string close =
      "<img src='/images/close.gif' onClick='javascript:window.hide()' width='80' height='16' border='0' "
      "vspace='3' alt='关闭对联广告'>";
  auto t = advert();
  t->AdvUrl = "/p/r.gif";
  t->AdvSite = "/r";
  t->AdvBlank = "_blank";
  // Without right-side fields, the left div lovexin1 repeats the main advert. The close picture
  // appears on both sides and a heartBeat interval is started. The checks after the render show
  // the defaults written back into the _R fields, with left 10 and top 105.
  EXPECT_EQ(t->c_Adv_TwoAdv().toText(),
            "<script language=\"javascript\">\r\n"
            "suspendcode=\"<div id=lovexin1 style='Z-INDEX:10; left:10px; position:absolute; top:105px; "
            "width:100px; height:300px;'>" +
                close +
                "<a href='/r' target='_blank'><img src='/p/r.gif' width='300' height='80' border='0' alt='广告'>"
                "</a></DIV>\"\r\n"
                "document.write(suspendcode);\r\n"
                "suspendcode=\"<div id=lovexin2 style='Z-INDEX:11; right:10px; position:absolute; top:105px; "
                "width:100px; height:300px;'>" +
                close +
                "<a href='/r' target='_blank'><img src='/p/r.gif' width='300' height='80' border='0' alt='广告'>"
                "</a></DIV>\"\r\n"
                "document.write(suspendcode);\r\n"
                "window.setInterval(\"heartBeat()\",1);\r\n"
                "</SCRIPT>\r\n"
                "<script language=\"javascript\" src=\"/include/scroll.js\"></script>\r\n");
  EXPECT_EQ(t->AdvUrl_R.toText(), "/p/r.gif");
  EXPECT_EQ(t->AdvSite_R.toText(), "/r");
  EXPECT_EQ(t->AdvName_R.toText(), "广告");
  EXPECT_EQ(t->AdvLeft.toText(), "10");
  EXPECT_EQ(t->AdvTop.toText(), "105");
}

TEST_F(AdvertTest, CoupletWithItsOwnLeftSideNoCloseAndNoScroll) {
  auto t = advert();
  t->AdvUrl = "/p/r.gif";
  t->AdvSite = "/r";
  // The _R fields fill the left div lovexin1 and the main fields the right one; AdvLeft and AdvTop
  // position both sides.
  t->AdvName_R = "左";
  t->AdvUrl_R = "/p/l.gif";
  t->AdvSite_R = "/l";
  t->AdvLeft = "4";
  t->AdvTop = "50";
  // Setting IsCanClose and IsCanScroll to 1 removes the close picture and the heartBeat interval,
  // though scroll.js is still loaded. With AdvBlank unset, both links get an empty target.
  t->IsCanClose = "1";
  t->IsCanScroll = "1";
  EXPECT_EQ(t->c_Adv_TwoAdv().toText(),
            "<script language=\"javascript\">\r\n"
            "suspendcode=\"<div id=lovexin1 style='Z-INDEX:10; left:4px; position:absolute; top:50px; "
            "width:100px; height:300px;'><a href='/l' target=''><img src='/p/l.gif' width='300' height='80' "
            "border='0' alt='左'></a></DIV>\"\r\n"
            "document.write(suspendcode);\r\n"
            "suspendcode=\"<div id=lovexin2 style='Z-INDEX:11; right:4px; position:absolute; top:50px; "
            "width:100px; height:300px;'><a href='/r' target=''><img src='/p/r.gif' width='300' height='80' "
            "border='0' alt='广告'></a></DIV>\"\r\n"
            "document.write(suspendcode);\r\n"
            "</SCRIPT>\r\n"
            "<script language=\"javascript\" src=\"/include/scroll.js\"></script>\r\n");
}

}  // namespace
