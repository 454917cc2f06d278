/*
 * Checks WebFunction's helpers through a tag that the fixture gives the site connection. They are
 * the property table, template lookup by style key, stored HTML, date formats, title cutting,
 * full-width replacement, table checks and SiteLinks' link forms. Template lookup gives the
 * built-in template for an empty key or "1" and a stored Controls_Mod row for a stored key. Other
 * keys go to a template server, whose CP936 answer is cached under include/ModContent, as the
 * server tests trace.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/text.h"
#include "render/site_links.h"
#include "render/web_function.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

struct WebFunctionTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};
  WebFunction tag;

  WebFunctionTest() {
    Variant conn{ObjectPtr(site.connection())};
    tag.Main(conn);
  }

  // Calls getModCont_ID with a tag method name and a style key and returns the template text.
  std::string resolve(const char* method, const char* selector) {
    Variant colType = method, modContent = selector;
    return tag.getModCont_ID(colType, modContent).toText();
  }

  // Cache file of a server template, named after method and key, e.g. c_GetSiteBoard_2.html.
  fs::path cacheFile(const std::string& name) { return site.root() / "include" / "ModContent" / (name + ".html"); }
};

}  // namespace

TEST_F(WebFunctionTest, EveryPropertyCanBeSetAndReadByName) {
  const auto names = tag.dispatchTable().propertyNames();
  // There are 103 properties, and get and put accept any case of a name, as DIV_ID shows.
  ASSERT_EQ(names.size(), 103u);
  EXPECT_EQ(names.front(), "SysContent");
  EXPECT_EQ(names[46], "float");
  EXPECT_EQ(names.back(), "div_id");
  for (const auto& name : names) {
    tag.put(name, "v-" + name);
    EXPECT_EQ(tag.get(name).toText(), "v-" + name);
  }
  EXPECT_EQ(tag.get("DIV_ID").toText(), "v-div_id");
}

TEST_F(WebFunctionTest, StyleNumbersUseTheBuiltInTemplateAndKeysTheStoredOne) {
  const std::string builtin =
      "<table class=\"Board_Tab\" width=\"{SysWidth}\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>\r\n"
      "<!-- BEGIN GetSiteBoard -->\r\n"
      "<td align=\"{CellAlign}\" height=\"{SysHeight}\" BgColor=\"{SysBgColor}\" background=\"{SysBgUrl} \">\r\n"
      "<a href=\"{TitUrl}\" target=\"{Targeted}\">{BoardName}</a></td>\r\n"
      "<!-- END GetSiteBoard -->\r\n"
      "</tr></table>";
  // An empty key and "1" both give the method's built-in template.
  EXPECT_EQ(resolve("c_GetSiteBoard", ""), builtin);
  EXPECT_EQ(resolve("c_GetSiteBoard", "1"), builtin);
  site.connection()->Execute(
      "Insert Into Controls_Mod (mod_Content, mod_Content_val, modType) Values ('abc', '&lt;b&gt;{x}&lt;/b&gt;', 'MOD')");
  // Stored templates are HTML-unescaped on read; an unknown key gives an empty string.
  EXPECT_EQ(resolve("c_GetSiteBoard", "abc"), "<b>{x}</b>");
  EXPECT_EQ(resolve("c_GetSiteBoard", "abd"), "");
  // A key holding a quote is a value like any other, not part of the statement.
  site.connection()->Execute(
      "Insert Into Controls_Mod (mod_Content, mod_Content_val, modType) Values ('it''s', 'quoted', 'MOD')");
  EXPECT_EQ(resolve("c_GetSiteBoard", "it's"), "quoted");
  EXPECT_EQ(resolve("c_GetSiteBoard", "x' or '1'='1"), "");
}

TEST_F(WebFunctionTest, StyleTemplatesComeFromTheCacheThenTheTemplateServer) {
  std::atomic<int> asked{0};
  std::string lastBody;
  zefra::testing::HttpTestServer templateServer([&](const zefra::testing::HttpTestRequest& r) {
    ++asked;
    lastBody = r.body;
    zefra::testing::HttpTestReply reply;
    if (r.body.find("c_GetSiteBoard_2") != std::string::npos) {
      reply.body = text::ToCp936("<b>服务器</b>");
    } else {
      reply.status = 500;
      reply.body = "server error page";
    }
    return reply;
  });
  // Key "2" is neither built in nor stored, so the lookup goes to the server.
  page.config().templateServerAddress = "http://127.0.0.1:" + std::to_string(templateServer.port());

  EXPECT_EQ(resolve("c_GetSiteBoard", "2"), "<b>服务器</b>");
  // The request body names the template as method, "_" and key.
  EXPECT_EQ(lastBody, "c_mod_Content_Name=c_GetSiteBoard_2");
  std::ifstream cached(cacheFile("c_GetSiteBoard_2"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(cached)), {});
  // The file holds the CP936 bytes plus a CRLF, and the next call returns that text, CRLF
  // included, without asking the server again.
  EXPECT_EQ(bytes, text::ToCp936("<b>服务器</b>\r\n"));
  EXPECT_EQ(resolve("c_GetSiteBoard", "2"), "<b>服务器</b>\r\n");
  EXPECT_EQ(asked.load(), 1);

  // An error answer is no template, and nothing is cached: the next request asks again.
  EXPECT_EQ(resolve("c_NewsInfo_Board", "2"), "");
  EXPECT_FALSE(fs::exists(cacheFile("c_NewsInfo_Board_2")));
  EXPECT_EQ(resolve("c_NewsInfo_Board", "2"), "");
  // One request for the first template plus two for the failing one make 3.
  EXPECT_EQ(asked.load(), 3);
}

TEST_F(WebFunctionTest, ASlowOrGarbledTemplateServerAnswerIsTakenWhole) {
  using namespace std::chrono_literals;
  using namespace std::string_literals;
  // A 1.5 s delay is waited out, and bytes that aren't valid CP936 are converted rather than
  // refused; either way the cache holds the converted text in CP936 plus CRLF.
  struct Case {
    const char* method;
    std::chrono::milliseconds delay;
    std::string body;
  } cases[] = {
      {"c_GetSiteBoard", 1500ms, text::ToCp936("<b>慢</b>")},
      {"c_NewsInfo_Board", 0ms, "\x81\x20\xff\x00<b>{x}</b>\xfe"s},  // no CP936 text
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.method) + "_2";
    SCOPED_TRACE(name);
    zefra::testing::HttpTestServer templateServer([&](const zefra::testing::HttpTestRequest&) {
      std::this_thread::sleep_for(c.delay);
      zefra::testing::HttpTestReply reply;
      reply.body = c.body;
      return reply;
    });
    page.config().templateServerAddress = "http://127.0.0.1:" + std::to_string(templateServer.port());
    const std::string expected = text::FromCp936(c.body);
    EXPECT_EQ(resolve(c.method, "2"), expected);
    std::ifstream cached(cacheFile(name), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(cached)), {}), text::ToCp936(expected) + "\r\n");
  }
}

TEST_F(WebFunctionTest, AnUnreachableTemplateServerGivesAnEmptyTemplate) {
  // Nothing is expected to listen on loopback port 1, so the result is empty and no file is
  // written.
  page.config().templateServerAddress = "http://127.0.0.1:1";
  EXPECT_EQ(resolve("c_GetSiteBoard", "2"), "");
  EXPECT_FALSE(fs::exists(cacheFile("c_GetSiteBoard_2")));
}

TEST_F(WebFunctionTest, StoredHtml) {
  site.connection()->Execute(
      "Insert Into Controls_Mod (mod_Content, mod_Content_val, modType) Values ('enc', '&lt;p&gt;a&lt;/p&gt;', 'HTML')");
  site.connection()->Execute(
      "Insert Into Controls_Mod (mod_Content, mod_Content_val, modType) Values ('raw', '<p>a & b</p>', 'HTML')");
  // With isHTML true the stored text is unescaped. With false it is unescaped and then escaped, so
  // enc keeps its entities and raw gains them. A missing key, or one holding quotes, gives the
  // fixed no-content text.
  struct Case {
    const char* key;
    bool isHTML;
    const char* expected;
  } cases[] = {{"enc", true, "<p>a</p>"},
               {"enc", false, "&lt;p&gt;a&lt;/p&gt;"},
               {"raw", true, "<p>a & b</p>"},
               {"raw", false, "&lt;p&gt;a &amp; b&lt;/p&gt;"},
               {"none", true, "没有内容"},
               {"x' or 'a'='a", true, "没有内容"}};
  for (const auto& c : cases) {
    Variant key = c.key, isHtml = c.isHTML;
    EXPECT_EQ(tag.GetColHTML(key, isHtml).toText(), c.expected) << c.key << " " << c.isHTML;
  }
}

TEST_F(WebFunctionTest, DatesInTheChineseRegionalFormats) {
  // Code 0 gives nothing and 1 the full value; 2 and empty give the date with zeros dropped. 3
  // gives the year-month-day form with Chinese signs, and 4 the zero-padded hour and minute.
  struct Case {
    const char* code;
    const char* date;
    const char* expected;
  } cases[] = {{"0", "2007-4-28 20:08:09", ""},
               {"1", "2007-4-28 20:08:09", "2007-4-28 20:08:09"},
               {"2", "2007-4-28 20:08:09", "2007-4-28"},
               {"", "2007-04-28 20:08:09", "2007-4-28"},
               {"3", "2007-4-28 20:08:09", "2007年4月28日"},
               {"4", "2007-4-28 08:05:09", "08:05"}};
  for (const auto& c : cases) {
    Variant code = c.code, date = c.date;
    EXPECT_EQ(tag.web_GetExtDate(code, date).toText(), c.expected) << c.code;
  }
  Variant code = "4", empty = "";
  // An empty date is replaced in the argument itself by the host's current time, 2008-1-2 12:12:12
  // here, before formatting.
  EXPECT_EQ(tag.web_GetExtDate(code, empty).toText(), "12:12");
  EXPECT_EQ(empty.toText(), "2008-1-2 12:12:12");
}

TEST_F(WebFunctionTest, TitlesAreCutByDisplayWidth) {
  // ASCII counts 1 and CJK 2, and a character is taken while the width so far is under the limit.
  // So "a中文" with limit 2 keeps a (width 1) and 中 (width 3), then stops and adds the ellipsis.
  // Limit 0 keeps the whole text.
  struct Case {
    const char* text;
    Variant limit;
    const char* expected;
  } cases[] = {{"abcdefghijk", 10, "abcdefghij…"},
               {"abcdefghij", 10, "abcdefghij"},
               {"中文标题测试吧", 10, "中文标题测…"},
               {"中文标题测", 10, "中文标题测"},
               {"a中文", 2, "a中…"},
               {"abc", 0, "abc"},
               {"", 5, ""}};
  for (const auto& c : cases) EXPECT_EQ(tag.GetStrCutNum(c.text, c.limit).toText(), c.expected) << c.text;
}

TEST_F(WebFunctionTest, FullWidthSignsBecomeAscii) {
  Variant v = "a’b”《c》\u3000d";
  // The argument is changed in place as well.
  EXPECT_EQ(tag.ReplaceFullWidth(v).toText(), "a'b\"<c> d");
  EXPECT_EQ(v.toText(), "a'b\"<c> d");
}

TEST_F(WebFunctionTest, CheckTableOpenTellsMissingTables) {
  Variant present = "Select * from Board", missing = "Select * from NewsList99";
  EXPECT_TRUE(tag.CheckTableOpen(present));
  EXPECT_FALSE(tag.CheckTableOpen(missing));
  // A statement holding a semicolon is not run; the response is redirected to the error page, and
  // page.run reports the ended response.
  Variant refused = "Select * from Board;";
  EXPECT_TRUE(page.run([&] { tag.CheckTableOpen(refused); }));
  EXPECT_EQ(page.response().redirect().value_or(""), "/Err.asp?info=非法字符");
}

// Mode 2 gives .aspx paths built from type, module and id, and mode 3 .shtml pages under the
// module folder. Modes 1 and empty give the module's .asp pages, with ProId for products and
// GuestBoardId for guestbook categories.
TEST(SiteLinks, TheThreeLinkModes) {
  struct Case {
    const char* mode;
    std::string expected;
    std::string actual;
  } cases[] = {
      {"2", "/NewsDetail_NewsId_5_12.aspx", SiteLinks::CategoryLink("2", SiteLinks::kNews, "5", "12")},
      {"3", "/5/b_12.shtml", SiteLinks::CategoryLink("3", SiteLinks::kNews, "5", "12")},
      {"1", "/5/Default.asp?NewsBoardId=12", SiteLinks::CategoryLink("1", SiteLinks::kNews, "5", "12")},
      {"2", "/NewsDetail_NewsId_5_7.aspx", SiteLinks::RecordLink("2", SiteLinks::kNews, "5", "7")},
      {"3", "/5/d_7.shtml", SiteLinks::RecordLink("3", SiteLinks::kNews, "5", "7")},
      {"", "/5/NewsDetail.asp?NewsId=7", SiteLinks::RecordLink("", SiteLinks::kNews, "5", "7")},
      {"", "/8/ProsDetail.asp?ProId=3", SiteLinks::RecordLink("", SiteLinks::kProducts, "8", "3")},
      {"2", "/FileDetail_ProId_9_4.aspx", SiteLinks::RecordLink("2", SiteLinks::kFiles, "9", "4")},
      {"", "/6/Default.asp?GuestBoardId=2", SiteLinks::CategoryLink("", SiteLinks::kGuestbook, "6", "2")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.mode;
}
