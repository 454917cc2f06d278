/*
 * Tests how Common_Class finds and uses template markup and parameter strings, and how its
 * designer login gate behaves. The markup tests compare the line-bound control and placeholder
 * scanners with the script host's case-insensitive patterns on fixed and random input, and check
 * that long unclosed lines are handled. The parameter tests turn saved name="value" strings into
 * assignments, ordered pairs and editor-form script. The DesignGateTest fixture builds a central
 * database with one designer account, posts login forms through TestHost, and checks the session
 * values, the redirect or the form HTML that DisDesignForm leaves.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/common_class.h"
#include "common/md5.h"
#include "common/site_schema.h"
#include "host/regex.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TempDir;
using zefra::testing::TestHost;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Ends every item with "|", so an empty list gives "" and a list holding one empty match gives
// "|", and the two stay distinct.
std::string Join(const std::vector<std::string_view>& items) {
  std::string out;
  for (const auto& item : items) out += std::string(item) + "|";
  return out;
}

// What the script host's pattern finds, for comparison with the linear scanner.
std::string RegexMatches(const char* pattern, std::string_view content) {
  std::string out;
  // ignoreCase makes "{<ZZJZ" and "</ZzJz>}" match the lower-case pattern, which is what the
  // scanner is held to.
  for (const auto& m : host::Regex::Get(pattern, {.ignoreCase = true})->FindAll(content)) {
    out += std::string(m.value()) + "|";
  }
  return out;
}

}  // namespace

TEST(TagMarkup, GetControlsValsFindsEveryFormOnOneLine) {
  TestHost page;
  Common_Class common;
  // Each expected value is the matched tags joined by ", ", in the order they appear in the
  // content.
  const std::string a = "{<zzjz Common_Title=\"News\" SysWidth=\"100%\" >新闻列表#41234567</zzjz>}";
  const std::string b = "{<zzjz>导航#41234568</zzjz>}";
  const std::string old = "{<ZZJZ mod_Content=\"2\" >Old</ZzJz>}";
  // A lone "\r" does not cut a tag, but "\n" does. In the last case the match is lazy: it stops at
  // the first "</zzjz>}", so the trailing "</zzjz>}" is left out.
  const std::pair<std::string, std::string> cases[] = {
      {"<div>" + a + "</div>\r\n<p>" + b + "</p>", a + ", " + b},
      {"<html>no tags</html>", ""},
      {"x" + old + "y{#页面内容1#}", old},
      {"{<zzjz a=\"1\" >broken\n#1</zzjz>}" + b, b},  // a tag cut by a line feed is not one
      {"{<zzjz a=\"1\"\r>Name#1\r</zzjz>}", "{<zzjz a=\"1\"\r>Name#1\r</zzjz>}"},
      {"{<zzjz a>b>c</zzjz>}</zzjz>}", "{<zzjz a>b>c</zzjz>}"},
  };
  for (const auto& [content, expected] : cases) {
    // toText of the result shows the separator that the expected strings use.
    EXPECT_EQ(common.GetControlsVals(content).toText(), expected) << content;
  }
}

TEST(TagMarkup, GetBoardValsFindsPageContentTags) {
  TestHost page;
  Common_Class common;
  const char* content = "<td>{#页面内容#}</td>{#其他#}{#页面内容2#}{<zzjz>A#1</zzjz>}";
  // Goes through call() by name. Only "{#页面内容" followed by an optional suffix and "#}" counts;
  // "{#其他#}" and the control tag are skipped.
  EXPECT_EQ(common.call("GetBoardVals", {content}).toText(), "{#页面内容#}, {#页面内容2#}");
  // A line feed inside the placeholder means it is not one, as with control tags.
  EXPECT_EQ(common.GetBoardVals("{#页面内容\n#}").toText(), "");
}

// The scanner must find exactly what the script host's patterns find.
TEST(TagMarkup, ScannerAgreesWithTheRegularExpressions) {
  // The pieces are whole and partial tag fragments, mixed case, line breaks and stray delimiters.
  // Random joins of them reach the lazy-match and line-break edge cases.
  const char* pieces[] = {"{<zzjz", "{<ZZJZ", "{<zZjz ", ">", "</zzjz>}", "</ZZJZ>}", "</zzjz>", "{#页面内容",
                          "#}",     "#",      "{",       "<", "a",        " ",        "\n",      "\r"};
  // A fixed seed makes each run build the same 3000 strings, so a failure can be reproduced from
  // its printed content.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    for (int n = length(random); n > 0; --n) content += pieces[pick(random)];
    // ASSERT stops at the first string where the results differ, and the streamed content shows
    // that string.
    ASSERT_EQ(Join(Common_Class::FindControls(content)), RegexMatches("{<zzjz(.*?)>(.*?)</zzjz>}", content))
        << content;
    ASSERT_EQ(Join(Common_Class::FindBoardPlaceholders(content)), RegexMatches("{#页面内容(.*?)#}", content))
        << content;
  }
}

TEST(TagMarkup, LongLinesOfUnclosedTagsStayLinear) {
  std::string content;
  while (content.size() < (1u << 20)) content += "{<zzjz a=\"1\" >x";
  // After the line feed, a complete tag must still be found as the only match.
  content += "\n{<zzjz>Last#1</zzjz>}";
  auto found = Common_Class::FindControls(content);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "{<zzjz>Last#1</zzjz>}");
}

// Each case gives the saved item, the prefix placed before the name, and the expected statement.
TEST(ParameterStrings, ExeParametersArryBuildsOneAssignment) {
  TestHost page;
  Common_Class common;
  struct Case {
    Variant item;
    const char* className;
    // The item is split at its first "=". Unquoted text is wrapped in quotes ("a=b=c" gives
    // a="b=c"), and an item with no "=", or an empty or null item, gives "". In "a==b" the value
    // "=b" starts with "=" and the result is a==b"" as shown.
    const char* statement;
  } cases[] = {
      {"Common_Title=\"News\"", "newWebFunction.", "newWebFunction.Common_Title=\"News\""},
      {"a=b=c", "", "a=\"b=c\""},
      {"a=", "", "a=\"\""},
      {"abc", "", ""},
      {"a==b", "", "a==b\"\""},
      {"  Common_Title=\"Hello World\"  ", "x.", "x.Common_Title=\"Hello World\""},
      {"\"\"", "x.", ""},
      {Variant(), "x.", ""},
  };
  for (const auto& c : cases) {
    // c.item.toText() labels the failing case, so the null Variant case prints as empty.
    EXPECT_EQ(common.call("ExeParametersArry", {c.item, c.className}).toText(), c.statement) << c.item.toText();
  }
}

TEST(ParameterStrings, ParseParametersArryKeepsBlanksAndOrder) {
  // Quoted values keep their blanks and their "=" signs, and pairs keep source order. The token
  // junk" has no "=" and is dropped, and "c==d" keeps "=d" as the value.
  const std::pair<const char*, Pairs> cases[] = {
      {"Common_Title=\"Hello World\" SysWidth=\"100%\" expr=\"a=b\" ",
       {{"Common_Title", "Hello World"}, {"SysWidth", "100%"}, {"expr", "a=b"}}},
      {" a=\"1\" junk\" b=\"\" c==d", {{"a", "1"}, {"b", ""}, {"c", "=d"}}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& [parameters, pairs] : cases) {
    EXPECT_EQ(Common_Class::ParseParametersArry(parameters), pairs) << parameters;
  }
}

TEST(ParameterStrings, JsExParametersArryFillsTheEditorForm) {
  TestHost page;
  Common_Class common;
  // Each pair becomes one guarded assignment to document.Frm, ended with "\r\n".
  common.JsExParametersArry("Common_Title=\"News\" NewsInfoContent=\"Top News\" ");
  // Unlike ParseParametersArry, the written value stops at its first blank, so "Top News" becomes
  // "Top".
  EXPECT_EQ(page.response().body(),
            "if(document.Frm.Common_Title)document.Frm.Common_Title.value =\"News\";\r\n"
            "if(document.Frm.NewsInfoContent)document.Frm.NewsInfoContent.value =\"Top\";\r\n");
}

// Saved strings also come from template files: a value cannot break out of its script
// string, a name that is no form field name is skipped, and "==" still gives a string.
TEST(ParameterStrings, JsExParametersArryWritesOnlyWellFormedScript) {
  TestHost page;
  Common_Class common;
  // The backslashes in a's value are doubled in the output. The token x);alert(1);//="1" has a
  // name that is not a form field name, so no line is written for it. "b==v" gives the string
  // "=v", and the bare "c=" gives "".
  common.JsExParametersArry("a=\"c:\\dir\\\" x);alert(1);//=\"1\" b==v  c= ");
  EXPECT_EQ(page.response().body(),
            "if(document.Frm.a)document.Frm.a.value =\"c:\\\\dir\\\\\";\r\n"
            "if(document.Frm.b)document.Frm.b.value =\"=v\";\r\n"
            "if(document.Frm.c)document.Frm.c.value =\"\";\r\n");

  TestHost empty;
  Common_Class other;
  // A null Variant writes nothing at all.
  other.JsExParametersArry(Variant());
  EXPECT_EQ(empty.response().body(), "");
}

TEST(ParameterStrings, ReplaceImagesPathReturnsTheContent) {
  TestHost page;
  Common_Class common;
  // The board number does not change the content; the same markup comes back.
  EXPECT_EQ(common.ReplaceImagesPath("<img src=\"/main/1/a.gif\">", "1").toText(), "<img src=\"/main/1/a.gif\">");
}

namespace {

// Each test gets a fresh temporary central database that holds exactly one designer. That
// designer's password is stored as an MD5 hex digest, which the gate has to reproduce from the
// posted text.
struct DesignGateTest : ::testing::Test {
  TempDir dir;
  TestHost page;
  std::string centralPath = (dir.path() / "central.db").string();

  DesignGateTest() {
    auto central = host::Connection::Create(centralPath);
    CreateCentralSchema(*central);
    central->Execute("Insert Into Designer (UserName, PassWord, userType) Values ('designer1', '" +
                     Md5::HexDigest("密码pass") + "', '2')");
    central->Close();
    page.config().centralDatabasePath = centralPath;
    page.config().templateServerAddress = "http://mod.example.com";
    // A designer page URL, so the gate runs as it would under the designer folder.
    page.setUrl("/designer/index.asp");
  }

  void post(const std::string& user, const std::string& password) {
    page.request().addForm("designUser", user);
    page.request().addForm("designPass", password);
    // sFormType=POST marks the request as a login post rather than a plain page view.
    page.request().addForm("sFormType", "POST");
  }

  bool runGate() {
    Common_Class common;
    // Returns page.run's result. In these tests it is true when DisDesignForm stopped the page and
    // false when the page was allowed to go on.
    return page.run([&] { common.DisDesignForm(); });
  }

  // The exact HTML the gate writes when it refuses. Both registration links come from
  // templateServerAddress, which the fixture sets.
  static std::string Form() {
    const std::string reg = "http://mod.example.com/Designer/reg.asp";
    return "<div style=\"font-size:14px; margin:10px;\">\r\n"
           "此功能限于网页设计人员专用,如您尚未成为我们的设计师请点击 <a href=\"" + reg +
           "\" target=\"_blank\"><font style=\"color:#000000\">免费申请</font></a> 提交您的请求!<BR>\r\n"
           "<form name=\"frm_Design\" method=\"post\">\r\n"
           "帐号:<input type=\"text\" name=\"designUser\" value=\"\" style=\"width:120px;\" />\r\n"
           "<input type=\"submit\" name=\"submit\" value=\"提交\" /><br />\r\n"
           "密码:<input type=\"password\" name=\"designPass\" value=\"\" style=\"width:120px;\" />\r\n"
           "<a href=\"" + reg + "\" target=\"_blank\"><font style=\"color:#000000\">免费申请</font></a>\r\n"
           "<input type=\"hidden\" name=\"sFormType\" value=\"POST\" />\r\n"
           "</form>\r\n"
           "</div>\r\n";
  }
};

}  // namespace

TEST_F(DesignGateTest, CorrectLoginSetsTheSessionAndWritesNothing) {
  post("designer1", "密码pass");
  // A good login writes nothing and does not stop the page. It records IsDesign and the account's
  // userType in the session.
  EXPECT_FALSE(runGate());
  EXPECT_EQ(page.response().body(), "");
  EXPECT_EQ(page.session().Get("IsDesign").toText(), "yes");
  EXPECT_EQ(page.session().Get("userType").toText(), "2");
}

TEST_F(DesignGateTest, RefusedLoginsShowTheReasonAndTheForm) {
  // The password check is case-sensitive ("密码PASS" is refused). An unknown or empty user name gets
  // the user-name message instead of the password message.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"designer1", "wrong"}, "<div>密码有误</div>"},
      {{"designer1", "密码PASS"}, "<div>密码有误</div>"},
      {{"nobody", "密码pass"}, "<div>用户名有误</div>"},
      {{"", ""}, "<div>用户名有误</div>"},
  };
  for (const auto& [login, message] : cases) {
    // A new host per case keeps session and response state from carrying over between logins.
    TestHost fresh;
    fresh.config().centralDatabasePath = centralPath;
    fresh.config().templateServerAddress = "http://mod.example.com";
    fresh.request().addForm("designUser", login.first);
    fresh.request().addForm("designPass", login.second);
    fresh.request().addForm("sFormType", "POST");
    Common_Class common;
    EXPECT_TRUE(fresh.run([&] { common.DisDesignForm(); })) << login.first;
    // The reason is written first and the login form follows it.
    EXPECT_EQ(fresh.response().body(), message + Form()) << login.first << " " << login.second;
    EXPECT_TRUE(fresh.session().Get("IsDesign").isEmpty());
  }
}

TEST_F(DesignGateTest, WithoutAPostTheSessionDecides) {
  // With no post and no IsDesign in the session, the page is stopped and only the form is shown.
  EXPECT_TRUE(runGate());
  EXPECT_EQ(page.response().body(), Form());

  TestHost designer;
  designer.session().Set("IsDesign", "yes");
  Common_Class common;
  // A session that already has IsDesign set passes with no login and no output.
  EXPECT_FALSE(designer.run([&] { common.DisDesignForm(); }));
  EXPECT_EQ(designer.response().body(), "");
}

TEST_F(DesignGateTest, AQuoteInTheNameIsRefusedBeforeTheQuery) {
  // The name holds quotes. The gate redirects to the error page with the illegal-character
  // message, and the session stays empty.
  post("x' or '1'='1", "a");
  EXPECT_TRUE(runGate());
  ASSERT_TRUE(page.response().redirect().has_value());
  EXPECT_EQ(*page.response().redirect(), "/Err.asp?info=非法字符");
  EXPECT_TRUE(page.session().Get("IsDesign").isEmpty());
}

TEST_F(DesignGateTest, AnUnreachableCentralDatabaseEndsTheResponse) {
  // Points the central path at a file that does not exist. The gate writes only the
  // connection-failure text and ends.
  page.config().centralDatabasePath = (dir.path() / "missing.db").string();
  post("designer1", "密码pass");
  EXPECT_TRUE(runGate());
  EXPECT_EQ(page.response().body(), "连接服务器失败");
}
