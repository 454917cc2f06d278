/*
 * Checks the built-in texts that BuiltinTemplate returns for a tag and style pair. Lookup copies
 * each answer out of a temporary buffer, and the helpers count substrings, build placeholder runs
 * and check that BEGIN and END block markers pair up. kListed names every pair expected to have a
 * text; the tests sweep it for non-empty results, balanced blocks, CR LF-only line ends, alt texts
 * and aria-labels. Other tests pin exact texts, texts shared between styles, and empty results for
 * unlisted pairs. Run-time values come through BuiltinTemplateValues as a server address, a shop
 * switch and a board id callback, and are checked to be asked only by the templates that use them.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "render/builtin_templates.h"

namespace zefra {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// Server address that the sample pages build their picture URLs from, as SamplePageLayouts expects
// in the src attributes.
constexpr std::string_view kServer = "http://tpl.example";

// The result may be a view into buffer, which dies on return, so it is copied into a string first.
std::string Lookup(std::string_view tag, std::string_view style, const BuiltinTemplateValues& values = {}) {
  std::string buffer;
  return std::string(BuiltinTemplate(tag, style, values, buffer));
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Resuming after the whole match counts occurrences without overlap: Count("\r\n\r\n", "\r\n")
  // is 2.
  for (std::size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

std::string Placeholders(int count) {
  std::string run;
  // Placeholders(3) is three 囗 characters; tests compare runs of them in the sample pages by
  // count.
  for (int i = 0; i < count; ++i) run += "囗";
  return run;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size check comes first so the start passed to substr never underflows.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Every "<!-- BEGIN x -->" has its "<!-- END x -->" after it, and every end marker its begin marker before it.
::testing::AssertionResult BlocksBalanced(std::string_view text) {
  constexpr std::string_view kBegin = "<!-- BEGIN ", kEnd = "<!-- END ", kClose = " -->";
  // Each marker kind is scanned on its own: a begin needs an end with the same name after its own
  // close, and an end needs a begin with that name at or before its position. Nesting order is not
  // compared.
  for (std::string_view marker : {kBegin, kEnd}) {
    for (std::size_t pos = text.find(marker); pos != std::string_view::npos; pos = text.find(marker, pos + 1)) {
      const std::size_t nameStart = pos + marker.size();
      const std::size_t close = text.find(kClose, nameStart);
      // A marker without its closing --> fails at once, reporting its offset.
      if (close == std::string_view::npos) return ::testing::AssertionFailure() << "unclosed marker at " << pos;
      const std::string name(text.substr(nameStart, close - nameStart));
      const bool isBegin = marker == kBegin;
      const std::size_t partner = isBegin ? text.find(std::string(kEnd) + name + std::string(kClose), close)
                                          : text.rfind(std::string(kBegin) + name + std::string(kClose), pos);
      if (partner == std::string_view::npos) {
        return ::testing::AssertionFailure() << "block " << name << " has no " << (isBegin ? "end" : "begin");
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A tag with the styles probed for it.
struct Listed {
  const char* tag;
  std::vector<const char*> styles;
};

// The pairs that have a built-in template ("1", "", "9" and "abc" stand for "any other value").
const std::vector<Listed> kListed = {
    {"c_GetSiteBoard", {"", "1", "3", "abc"}},
    {"c_NewsInfo_Board", {"", "1", "3"}},
    {"w_NewsInfoBoardList", {"", "1"}},
    {"c_NewsInfo_List", {"", "1", "2", "3", "4", "5", "6", "7", "12"}},
    {"c_NewsInfo_Content", {"", "1"}},
    {"c_ProsInfo_Board", {"", "1"}},
    {"c_FileInfo_Board", {"", "1"}},
    {"c_ProsInfo_List", {"", "1", "2", "3", "4", "5", "6"}},
    {"c_ProsInfo_Content", {"", "1", "2"}},
    {"c_FileInfo_List", {"", "1", "2", "3"}},
    {"c_FileInfo_Content", {"", "1"}},
    {"c_GuestInfo_Board", {"", "1"}},
    {"c_GuestInfo_List", {"", "1"}},
    {"c_GuestInfo_Content", {"", "1"}},
    {"c_GuestInfo_Post", {"", "1"}},
    {"c_FriendLink", {"1", "2"}},
    {"c_UserLogin", {"", "1", "2", "3"}},
    {"c_ReturnPage_UserLogin", {"", "1", "2", "9"}},
    {"c_PageHTML", {"2", "3", "4", "5", "6", "7"}},
    {"", {"2", "3", "4", "5", "6", "7"}},
};

TEST(BuiltinTemplates, WholeTexts) {
  struct Case {
    const char* tag;
    const char* style;
    std::string_view expected;
  };
  // Exact texts, down to each CR LF, spaces inside attributes such as background="{SysBgUrl} ",
  // and the blank line that ends style 6 of c_NewsInfo_List.
  const Case cases[] = {
      {"c_GetSiteBoard", "",
       R"(<table class="Board_Tab" width="{SysWidth}" border="0" cellspacing="0" cellpadding="0"><tr>)" "\r\n"
       "<!-- BEGIN GetSiteBoard -->\r\n"
       R"(<td align="{CellAlign}" height="{SysHeight}" BgColor="{SysBgColor}" background="{SysBgUrl} ">)" "\r\n"
       R"(<a href="{TitUrl}" target="{Targeted}">{BoardName}</a></td>)" "\r\n"
       "<!-- END GetSiteBoard -->\r\n"
       "</tr></table>"},
      {"c_NewsInfo_List", "6",
       R"(<table width="100%" class="Board_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)" "\r\n"
       "<!-- BEGIN NewsInfo_List -->\r\n"
       R"(<td BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}"><table width="100%" border="0" cellspacing="5" cellpadding="0"><tr>)" "\r\n"
       R"(<td align="left"><div style='line-height:200%'><a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></div></td></tr><tr><td>{NewsMemo}</td></tr></table></td>)" "\r\n"
       "<!-- END NewsInfo_List -->\r\n"
       "</tr></table>\r\n"
       "\r\n"},
      {"c_NewsInfo_List", "",
       R"(<table width="{NewsInfoWidth}" class="Board_Tab" border="0" cellspacing="0" cellpadding="0"><tr>)" "\r\n"
       "<!-- BEGIN NewsInfo_List -->\r\n"
       R"(<td height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)" "\r\n"
       R"(· <a href="{TitUrl}" target="{Targeted}">{NewsTitle}</a></td>)" "\r\n"
       R"(<td BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">{NewsDate}</td>)" "\r\n"
       "<!-- END NewsInfo_List -->\r\n"
       "</tr></table>\r\n"},
      {"c_FriendLink", "2",
       R"(<table class="Board_Tab" border="0" cellspacing="5" cellpadding="0" width="100%"><tr>)" "\r\n"
       "<!-- BEGIN FriendLink -->\r\n"
       R"(<td align="{CellAlign}" height="{NewsInfoHeight}" BgColor="{NewsInfoBgColor}" background="{NewsInfoBgUrl}">)" "\r\n"
       R"(· <a href="{L_Href}" target="{Targeted}">{L_Text}</a></td>)" "\r\n"
       "<!-- END FriendLink -->\r\n"
       "</tr></table>\r\n"},
      {"c_GuestInfo_Content", "",
       R"(<table width="{ProsInfoWidth}" class="GuestInfoContent_Tab" border="0" cellspacing="5" cellpadding="0" background="{ProsInfoBgUrl} " BgColor="{ProsInfoBgColor}">)" "\r\n"
       "<!-- BEGIN ProsInfo_Content -->\r\n"
       R"(<tr><td style="font-size:14px; text-align:left;">  )" "\r\n"
       "{numI}.{txtTitle}</td></tr>\r\n"
       "<tr><td>发表人:<a href='{txtWebSiteUrl}' target='_blank'>{txtName}</a>  发表时间：{GuestDate}</td>\r\n"
       R"(</td></tr><tr><td style="font-size:12px; padding:5px;">{txtBody}</td></tr>)" "\r\n"
       "<tr><td height='1' bgcolor='#CCCCCC'></td></tr>\r\n"
       "<!-- END ProsInfo_Content -->\r\n"
       "</table>\r\n"},
      {"c_ReturnPage_UserLogin", "7",
       "{UserName},您好! 欢迎您登录网站,您还可以访问: <a href='/user/Main.asp'>会员中心</a> | "
       "<a href='/'>网站首页</a> <a href='/user/Quit.asp'>退出</a>"},
  };
  // Tag and style go into the failure message because several cases share a tag.
  for (const Case& c : cases) {
    EXPECT_EQ(Lookup(c.tag, c.style), c.expected) << c.tag << " / \"" << c.style << '"';
  }
}

TEST(BuiltinTemplates, LineEndsAndCharacters) {
  // The texts differ in whether they end with a line break, so each check pins the exact tail.
  EXPECT_TRUE(EndsWith(Lookup("c_NewsInfo_List", "6"), "</tr></table>\r\n\r\n"));
  EXPECT_TRUE(EndsWith(Lookup("c_NewsInfo_Content", ""), "</td>\r\n</tr></table>"));
  EXPECT_TRUE(EndsWith(Lookup("c_ProsInfo_Content", "2"), "</td>\r\n</tr></table>"));
  EXPECT_TRUE(EndsWith(Lookup("c_GuestInfo_Board", ""), "<!-- END ProsInfo_Board -->\r\n</tr></table>"));
  EXPECT_TRUE(EndsWith(Lookup("c_ProsInfo_Board", ""), "</tr></table>\r\n"));
  // Pieces that run on without a line break.
  const std::string file = Lookup("c_FileInfo_Content", "");
  // These pieces join cells directly, without a line break between them.
  EXPECT_NE(file.find("<tr><td colspan=\"2\">{ParametersName}</td></tr><tr><td colspan=\"2\" style=\"height:30px;"),
            std::string::npos);
  EXPECT_TRUE(EndsWith(file, "{ProContent}</td></tr>\r\n</table>"));
  EXPECT_NE(file.find("</tr></table>\r\n</td><td style=\"padding:5px;\"><a href=\"{DownLoadUrl}\">"),
            std::string::npos);
  // Full-width colon and ideographic space as they stand.
  EXPECT_NE(Lookup("c_GuestInfo_Post", "").find("<tr><td width='70' height='26' align='right' valign='bottom'>姓名：</td>\r\n"),
            std::string::npos);
  EXPECT_NE(Lookup("c_UserLogin", "2").find("<TD align=right height=25>密\u3000码:</TD>\r\n"), std::string::npos);
  EXPECT_NE(Lookup("c_UserLogin", "").find("<TD align=right width=\"30%\" height=25>密\u3000码:</TD>\r\n"),
            std::string::npos);
  EXPECT_NE(Lookup("c_ProsInfo_Content", "").find("background=\"/images/detailtitle.gif\">        相关参数:       </td>"),
            std::string::npos);
}

TEST(BuiltinTemplates, StyleRules) {
  // "Any other value" and "any value other than" rows: one ready text for all those styles.
  EXPECT_EQ(Lookup("c_NewsInfo_List", ""), Lookup("c_NewsInfo_List", "1"));
  EXPECT_EQ(Lookup("c_NewsInfo_List", ""), Lookup("c_NewsInfo_List", "12"));
  EXPECT_NE(Lookup("c_NewsInfo_List", "2"), Lookup("c_NewsInfo_List", "1"));
  EXPECT_EQ(Lookup("c_ProsInfo_List", "abc"), Lookup("c_ProsInfo_List", "1"));
  EXPECT_EQ(Lookup("c_FileInfo_List", "1"), Lookup("c_ProsInfo_List", "4"));
  EXPECT_EQ(Lookup("c_FileInfo_List", "2"), Lookup("c_ProsInfo_List", "5"));
  EXPECT_EQ(Lookup("c_ProsInfo_Board", ""), Lookup("c_FileInfo_Board", ""));
  EXPECT_EQ(Lookup("c_GetSiteBoard", "1"), Lookup("c_GetSiteBoard", "99"));
  EXPECT_EQ(Lookup("c_UserLogin", "1"), Lookup("c_UserLogin", ""));
  EXPECT_NE(Lookup("c_UserLogin", "2"), Lookup("c_UserLogin", ""));
  EXPECT_EQ(Lookup("c_PageHTML", "5"), Lookup("", "5"));
}

TEST(BuiltinTemplates, UnlistedPairsAreEmpty) {
  // Tag names match case-sensitively and exactly, so another case or a trailing space gives
  // nothing. A listed tag with a style it lacks also gives an empty text.
  const std::pair<const char*, const char*> unlisted[] = {
      {"c_GetSiteBoard", "2"},      {"c_NewsInfo_Board", "2"},    {"w_NewsInfoBoardList", "2"},
      {"c_NewsInfo_Content", "2"},  {"c_ProsInfo_Board", "2"},    {"c_FileInfo_Board", "2"},
      {"c_FileInfo_Content", "2"},  {"c_GuestInfo_Board", "2"},   {"c_GuestInfo_List", "2"},
      {"c_GuestInfo_Content", "2"}, {"c_GuestInfo_Post", "2"},    {"c_FriendLink", ""},
      {"c_FriendLink", "3"},        {"c_PageHTML", ""},           {"c_PageHTML", "1"},
      {"c_PageHTML", "8"},          {"", ""},                     {"", "1"},
      {"c_newsinfo_list", "1"},     {"C_NewsInfo_List", "2"},     {"c_GetSiteBoard ", "1"},
      {"c_HTML", "1"},              {"c_Adv_LogoAdv", ""},        {"C_PageHTML", "2"},
      {"c_pagehtml", "2"},
  };
  for (const auto& [tag, style] : unlisted) {
    EXPECT_EQ(Lookup(tag, style), "") << tag << " / \"" << style << '"';
  }
  // Styles match exactly: " 2" is not "2" and takes the default style.
  EXPECT_EQ(Lookup("c_NewsInfo_List", " 2"), Lookup("c_NewsInfo_List", "1"));
}

TEST(BuiltinTemplates, EveryListedTemplateIsWellFormed) {
  // All three values are supplied so templates that ask for them build their full text too.
  const BuiltinTemplateValues values{kServer, [] { return true; }, [] { return std::string("7"); }};
  for (const Listed& listed : kListed) {
    for (const char* style : listed.styles) {
      const std::string text = Lookup(listed.tag, style, values);
      EXPECT_FALSE(text.empty()) << listed.tag << " / \"" << style << '"';
      EXPECT_TRUE(BlocksBalanced(text)) << listed.tag << " / \"" << style << '"';
      // Equal counts of \n, \r and \r\n mean the text has no bare LF or bare CR.
      EXPECT_EQ(Count(text, "\n"), Count(text, kCrLf)) << listed.tag << " / \"" << style << '"';
      EXPECT_EQ(Count(text, "\r"), Count(text, kCrLf)) << listed.tag << " / \"" << style << '"';
    }
  }
}

TEST(BuiltinTemplates, BlockScanFindsMissingEnds) {
  EXPECT_FALSE(BlocksBalanced("<!-- BEGIN a -->x<!-- END b -->"));
  // An end placed before its begin fails because rfind looks only at or before the end marker.
  EXPECT_FALSE(BlocksBalanced("<!-- END a -->x<!-- BEGIN a -->"));
  EXPECT_TRUE(BlocksBalanced("<!-- BEGIN a --><!-- BEGIN b -->x<!-- END b --><!-- END a -->"));
}

TEST(BuiltinTemplates, FixedTemplatesAreReadyViews) {
  BuiltinTemplateValues values{kServer, [] { return true; }, [] { return std::string("7"); }};
  std::string buffer = "untouched";
  const std::string_view first = BuiltinTemplate("c_NewsInfo_List", "3", values, buffer);
  const std::string_view again = BuiltinTemplate("c_NewsInfo_List", "3", values, buffer);
  // Fixed texts are ready views: repeated lookups return the same address, styles sharing a text
  // give the same pointer, and the buffer is never written.
  EXPECT_EQ(first.data(), again.data());
  EXPECT_EQ(BuiltinTemplate("c_NewsInfo_List", "7", values, buffer).data(),
            BuiltinTemplate("c_NewsInfo_List", "", values, buffer).data());
  EXPECT_EQ(buffer, "untouched");
  // An unknown tag also leaves the buffer alone and gives an empty view.
  EXPECT_TRUE(BuiltinTemplate("c_nope", "1", values, buffer).empty());
  EXPECT_EQ(buffer, "untouched");
}

// What a screen reader needs from the tags' own markup: every picture has an
// alt text and every field a visitor fills in an aria-label. The sample page
// bodies of the content editor are the owner's to word and are left out.
TEST(BuiltinTemplates, PicturesHaveAltTextsAndFieldsNames) {
  const BuiltinTemplateValues shopOpen{kServer, [] { return true; }, [] { return std::string("7"); }};
  for (const Listed& listed : kListed) {
    const std::string tag = listed.tag;
    if (tag.empty() || tag == "c_PageHTML") continue;
    for (const char* style : listed.styles) {
      std::string text = Lookup(listed.tag, style, shopOpen);
      // Lower-casing first lets one search also cover upper-case markup such as <IMG> and <TD>.
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        // Each element runs from a < to the next >, excluding the >, so attribute searches stay
        // within that element.
        const std::string element = text.substr(at, text.find('>', at) - at);
        const auto kindOf = [&](std::string_view name) { return element.rfind(name, 0) == 0; };
        const bool field = kindOf("<input") || kindOf("<textarea") || kindOf("<select");
        // Hidden fields and buttons are not filled in by a visitor, so only other inputs, text
        // areas and selects need an aria-label. The type spellings are matched exactly as listed,
        // quoted or not.
        const bool filledIn = field && element.find("type='hidden'") == std::string::npos &&
                              element.find("type=submit") == std::string::npos &&
                              element.find("type='submit'") == std::string::npos &&
                              element.find("type=button") == std::string::npos;
        if (kindOf("<img")) {
          EXPECT_NE(element.find(" alt="), std::string::npos) << tag << "/" << style << ": " << element;
        }
        if (filledIn) {
          EXPECT_NE(element.find(" aria-label="), std::string::npos) << tag << "/" << style << ": " << element;
        }
      }
    }
  }
}

TEST(BuiltinTemplates, RunTimeValuesAreAskedOnlyWhereUsed) {
  int shopAsked = 0, boardAsked = 0;
  // Each callback counts its calls; the comma operator increments first and then yields the value.
  const BuiltinTemplateValues values{kServer, [&] { return ++shopAsked, true; },
                                     [&] { return ++boardAsked, std::string("7"); }};
  for (const Listed& listed : kListed) {
    const std::string tag = listed.tag;
    // The two tags that use run-time values are left out of this sweep, so every other listed pair
    // must ask nothing.
    if (tag == "c_ProsInfo_Content" || tag == "c_GuestInfo_Post") continue;
    for (const char* style : listed.styles) Lookup(listed.tag, style, values);
  }
  EXPECT_EQ(shopAsked, 0);
  EXPECT_EQ(boardAsked, 0);
  // Each of the two needs one value, asked once per lookup: c_ProsInfo_Content only the shop
  // switch, c_GuestInfo_Post only the board id.
  Lookup("c_ProsInfo_Content", "", values);
  EXPECT_EQ(shopAsked, 1);
  EXPECT_EQ(boardAsked, 0);
  Lookup("c_GuestInfo_Post", "", values);
  EXPECT_EQ(shopAsked, 1);
  EXPECT_EQ(boardAsked, 1);
}

TEST(BuiltinTemplates, ShopLinksFollowTheShopSwitch) {
  const std::string photo = R"(<tr><td><img src="{ProPhoto}" alt="{PictureAlt}" border="0"></td></tr>)" "\r\n";
  const std::string shopLinks =
      R"(<tr><td><a href="{ShoppingLink}"><img src="/ovWebEditor/UploadFile/tongyongcp0_1.gif" alt="加入购物车" )"
      R"(border="0"></a>)"
      R"~(&nbsp;&nbsp;<a href="javascript:window.external.addFavorite(location.href,'{ProName}')">)~"
      R"(<img src="/ovWebEditor/UploadFile/tongyongcp0_2.gif" alt="收藏" border="0"></a></td></tr>)" "\r\n";
  // Only the shop switch is set; these texts need neither the server nor the board.
  const BuiltinTemplateValues open{{}, [] { return true; }, {}};
  const BuiltinTemplateValues closed{{}, [] { return false; }, {}};
  for (const char* style : {"", "2"}) {
    const std::string withLinks = Lookup("c_ProsInfo_Content", style, open);
    const std::string without = Lookup("c_ProsInfo_Content", style, closed);
    EXPECT_NE(withLinks.find(photo + shopLinks + "<tr><td style="), std::string::npos) << style;
    EXPECT_NE(without.find(photo + "<tr><td style="), std::string::npos) << style;
    // The size check shows the links row is the only difference between open and closed.
    EXPECT_EQ(withLinks.size(), without.size() + shopLinks.size()) << style;
    // An unset switch reads as closed.
    EXPECT_EQ(Lookup("c_ProsInfo_Content", style), without) << style;
  }
  // The parameters heading appears in style "" only, not in style 2.
  EXPECT_NE(Lookup("c_ProsInfo_Content", "", closed).find("相关参数"), std::string::npos);
  EXPECT_EQ(Lookup("c_ProsInfo_Content", "2", closed).find("相关参数"), std::string::npos);
}

TEST(BuiltinTemplates, GuestPostFormCarriesTheBoard) {
  // The board id is inserted as given, so text that is already escaped is not escaped again.
  const BuiltinTemplateValues values{{}, {}, [] { return std::string("12&lt;b&gt;"); }};
  std::string buffer;
  const std::string_view text = BuiltinTemplate("c_GuestInfo_Post", "", values, buffer);
  // A text built from run-time values is returned as a view of the caller's buffer.
  EXPECT_EQ(text.data(), buffer.data());
  EXPECT_NE(text.find("<input type='hidden' name='back_url' value='{back_url}'>\r\n"
                      "<input type='hidden' name='GuestBoardId' value='12&lt;b&gt;'>\r\n"
                      "<tr><td width='70' height='26' align='right' valign='bottom'>姓名：</td>\r\n"),
            std::string_view::npos);
  EXPECT_TRUE(EndsWith(text, "</td></tr></form></table></fieldset>\r\n"));
  // The spacing between these cells is kept exactly as stored, in both places.
  EXPECT_EQ(Count(text, "</td>    </tr>   <tr>\r\n"), 2u);
  // Without a board callback, style 1 writes an empty GuestBoardId value.
  EXPECT_NE(Lookup("c_GuestInfo_Post", "1").find("name='GuestBoardId' value=''>\r\n"), std::string::npos);
}

TEST(BuiltinTemplates, SamplePageLayouts) {
  const std::string large = "src=\"http://tpl.example/WebService/ModImages/tu.gif\"";
  const std::string small = "src=\"http://tpl.example/WebService/ModImages/tu1.gif\"";
  // Only the server address is given: the sample pages build their picture URLs from it and ask
  // nothing else.
  const BuiltinTemplateValues values{kServer, {}, {}};
  // Style 2 in full: a large picture on the left, a small one on the right, and placeholder runs
  // of 142, 131 and 57 around a second paragraph.
  const std::string two = std::string(R"(<table width="99%" border="0" cellspacing="0" cellpadding="0">)") +
                          "\r\n  <tr>\r\n" + R"(    <td style="line-height:150%">)" + "\r\n" +
                          R"( <IMG style="BORDER-TOP-COLOR: #000000; POSITION: static;" height=200  hspace=5 )" +
                          large + " width=300 align=left vspace=5 border=0>\r\n" + Placeholders(142) +
                          R"(<img style="BORDER-TOP-COLOR: #000000; POSITION: static;" height=100  hspace=5 )" +
                          small + " width=100 align=right vspace=5 border=0><BR><BR>第二段" + Placeholders(131) +
                          " \r\n" + Placeholders(57) + " </td>\r\n  </tr>\r\n</table>\r\n";
  EXPECT_EQ(Lookup("c_PageHTML", "2", values), two);

  struct Case {
    const char* style;
    std::size_t lines, placeholders, smallPictures;
    bool blankLast;
  };
  // Per style: CR LF count, placeholder count, number of small pictures, and whether the text ends
  // with a blank line. Every style has exactly one large picture.
  const Case cases[] = {
      {"2", 8, 330, 1, false},  {"3", 14, 497, 2, true}, {"4", 13, 451, 3, true},
      {"5", 16, 649, 2, false}, {"6", 10, 151, 0, true}, {"7", 22, 129, 5, false},
  };
  for (const Case& c : cases) {
    const std::string text = Lookup("c_PageHTML", c.style, values);
    EXPECT_EQ(Count(text, kCrLf), c.lines) << c.style;
    EXPECT_EQ(Count(text, "囗"), c.placeholders) << c.style;
    EXPECT_EQ(Count(text, large), 1u) << c.style;
    EXPECT_EQ(Count(text, small), c.smallPictures) << c.style;
    EXPECT_EQ(EndsWith(text, "\r\n\r\n"), c.blankLast) << c.style;
    // The empty tag must return the same sample page as c_PageHTML for each style.
    EXPECT_EQ(Lookup("", c.style, values), text) << c.style;
  }
  const std::string three = Lookup("c_PageHTML", "3", values);
  std::string dots = R"(<TD style="FONT-SIZE: 12px" vAlign=top width="40%">)";
  // Style 3 has a bullet column: nine lines of a dot and 15 placeholders, each ending in <BR>,
  // then a tenth on its own line and a closing empty <BR>.
  for (int i = 0; i < 9; ++i) dots += "·  " + Placeholders(15) + "<BR>";
  EXPECT_NE(three.find(dots + "\r\n  ·  " + Placeholders(15) + "<BR>  <BR></TD></TR>\r\n"), std::string::npos);
  EXPECT_NE(Lookup("c_PageHTML", "6", values).find("<FONT size=4>标题 (TITLE)</FONT>"), std::string::npos);
  EXPECT_TRUE(EndsWith(Lookup("c_PageHTML", "7", values),
                       std::string("<TD align=middle>") + Placeholders(5) + "</TD>\r\n</TR></TBODY></TABLE>\r\n"));
}

}  // namespace
}  // namespace zefra
