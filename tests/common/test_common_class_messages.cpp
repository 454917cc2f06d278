/*
 * Tests Common_Class's message, login-guard, setting and version helpers against a TempSite
 * database and TestHost pages. CommonErr and CommonSuc either redirect to the error and success
 * pages or, on back-office URLs, write a script for the top frame; the choice depends on the
 * applied update time that CheckVer reads from UpdLog. The setting tests show application values
 * mirrored to response cookies, and that a visitor's cookie is read only when application state
 * has no value. The guard tests cover session and cookie login checks, board rights and
 * CheckSQLString's refusal of ";" and "--".
 */
#include <gtest/gtest.h>

#include "common/common_class.h"
#include "host/data/recordset.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

struct MessagesTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};
  Common_Class common;

  // The shared Common_Class reads the temporary site's database. Cases that build their own
  // Common_Class do not call setConnection.
  MessagesTest() { common.setConnection(site.connection()); }

  // Adds an applied (IsUpd = 1) update dated `when`, which CheckVer reads as the site version.
  void setVersion(const char* when) {
    site.connection()->Execute(std::string("Insert Into UpdLog (LogId, UpdTime, IsUpd) Values ('1', '") + when +
                               "', 1)");
  }
};

}  // namespace

// Type 0 and a null type go to the error page with each "&" turned into "$$". Types 1 and 2 go to
// the user and manager login pages with the URL kept as it is. Type "3" as text behaves as the
// number would.
TEST_F(MessagesTest, CommonErrRedirectsByType) {
  struct Case {
    Variant type;
    const char* info;
    const char* redirect;
  } cases[] = {
      {0, "a&b&c", "/Err.asp?info=a$$b$$c"},
      {Variant(), "x", "/Err.asp?info=x"},
      {1, "/user/a.asp?x=1&y=2", "/user/Login.asp?FromUrl=/user/a.asp?x=1&y=2"},
      {2, "/manager/x.asp", "/manager/default.asp?FromUrl=/manager/x.asp"},
      {"3", "no", "/User/NoRight.asp?NoRightInfo=no"},
  };
  for (const auto& c : cases) {
    TestHost fresh;
    Common_Class one;
    // The page is ended in every case, and the redirect target encodes the type.
    EXPECT_TRUE(fresh.run([&] { one.CommonErr(c.info, c.type); }));
    ASSERT_TRUE(fresh.response().redirect().has_value()) << c.info;
    EXPECT_EQ(*fresh.response().redirect(), c.redirect);
  }
}

TEST_F(MessagesTest, CommonErrOfAnUnknownTypeOnlyEnds) {
  // Type 5 matches no case, so the page ends with neither a redirect nor body text.
  EXPECT_TRUE(page.run([&] { common.CommonErr("x", 5); }));
  EXPECT_FALSE(page.response().redirect().has_value());
  EXPECT_EQ(page.response().body(), "");
}

TEST_F(MessagesTest, BackOfficeShowsTheMessageInTheFrameOnNewVersions) {
  setVersion("2011-01-01 00:00:00");
  page.setUrl("/Manager/Tags.asp");
  // On a back-office URL with an update at or after the version cut-off, the message is written
  // into a script instead of a redirect.
  EXPECT_TRUE(page.run([&] { common.CommonErr("it's </script><b>\"x\"\n", 0); }));
  EXPECT_FALSE(page.response().redirect().has_value());
  // A quote becomes \', "<" and ">" become \x3C and \x3E, a double quote gets a backslash, and a
  // line feed becomes \n, so the text stays inside the script string.
  const std::string shown = "it\\'s \\x3C/script\\x3E\\x3Cb\\x3E\\\"x\\\"\\n";
  EXPECT_EQ(page.response().body(), "<script language=\"javascript\">if(top.topFrame){top.topFrame.alertD('" + shown +
                                        "',1);}else{alert('" + shown + "')};history.back();</script>");
}

TEST_F(MessagesTest, BackOfficeRedirectsOnOldVersions) {
  // Same back-office path in another letter case. The older update time makes CommonErr fall back
  // to the redirect.
  setVersion("2010-07-30 11:11:11");
  page.setUrl("/manager/tags.asp");
  EXPECT_TRUE(page.run([&] { common.CommonErr("a&b", 0); }));
  EXPECT_EQ(page.response().redirect().value_or(""), "/Err.asp?info=a$$b");
}

TEST_F(MessagesTest, CommonSucRedirectsOrWritesTheFrameScript) {
  EXPECT_TRUE(page.run([&] { common.CommonSuc("ok&done", "/x.asp?a=1&b=2"); }));
  // The info keeps its "&" while every "&" in the target URL becomes "$$", so the URL survives as
  // one query value.
  EXPECT_EQ(page.response().redirect().value_or(""), "/Suc.asp?info=ok&done&ToUrl=/x.asp?a=1$$b=2");

  TestHost office;
  office.setUrl("/manager/a.asp");
  Common_Class inOffice;
  EXPECT_TRUE(office.run([&] { inOffice.CommonSuc("保存成功", "a.asp?x=\"1\""); }));
  // In the back office the success message goes to alertD with code 2, and the target's double
  // quotes are escaped inside location.href.
  EXPECT_EQ(office.response().body(),
            "<script language=\"javascript\">top.topFrame.alertD('保存成功',2);location.href=\"a.asp?x=\\\"1\\\"\";</script>");
}

TEST_F(MessagesTest, LoginGuards) {
  // A user name of only blanks counts as not logged in.
  page.session().Set("UserName", "   ");
  EXPECT_TRUE(page.run([&] { common.IsLoginUser("/user/a.asp"); }));
  EXPECT_EQ(page.response().redirect().value_or(""), "/user/Login.asp?FromUrl=/user/a.asp");

  TestHost member;
  member.session().Set("UserName", "li");
  Common_Class c2;
  EXPECT_FALSE(member.run([&] { c2.IsLoginUser("/u"); }));

  TestHost forged;
  // A Manager cookie set by the visitor is not accepted. The same value in a server-signed cookie
  // passes.
  forged.addVisitorCookie("Manager", "admin");
  Common_Class c3;
  EXPECT_TRUE(forged.run([&] { c3.IsLoginManager("/manager/x.asp"); }));
  EXPECT_EQ(forged.response().redirect().value_or(""), "/manager/default.asp?FromUrl=/manager/x.asp");

  TestHost admin;
  admin.addSignedCookie("Manager", "admin");
  Common_Class c4;
  EXPECT_FALSE(admin.run([&] { c4.IsLoginManager("/manager/x.asp"); }));
}

TEST_F(MessagesTest, ErrHelpKnowsOneCode) {
  page.config().helpSiteAddress = "http://help.test";
  // Only code "1-1-1" has a message. Its help link is built from helpSiteAddress.
  EXPECT_EQ(common.ErrHelp("1-1-1").toText(),
            "Error:内容所对应的栏目被删除了,<a href='http://help.test/detail.asp?autoId=2008121316525381' "
            "target='_blank'>查看帮助</a>");
  EXPECT_EQ(common.ErrHelp("1-1-2").toText(), "");
  EXPECT_EQ(common.ErrHelp(Variant()).toText(), "");
}

TEST_F(MessagesTest, SettingsLiveInApplicationValuesMirroredToCookies) {
  Variant key = "(\"SysInfo\")(\"stat_IsOpen\")";
  Variant value = 5;
  // setCookie stores the value in application state and in a response cookie of the same name, and
  // changes the caller's Variant to text: 5 becomes "5".
  common.setCookie(key, value);
  EXPECT_TRUE(value.isText());
  EXPECT_EQ(value.text(), "5");
  EXPECT_TRUE(page.application().Get(key.toText()).isText());
  EXPECT_EQ(page.application().Get(key.toText()).text(), "5");
  EXPECT_EQ(page.response().cookies().at(key.toText()).value, "5");
  EXPECT_EQ(common.getCookie(key).toText(), "5");
}

TEST_F(MessagesTest, GetCookieFallsBackToAValidVisitorCookie) {
  struct Case {
    const char* key;
    const char* cookie;
    const char* expected;
  } cases[] = {
      {"(\"SysInfo\")(\"stat_IsOpen\")", "2", "2"},
      {"(\"SysInfo\")(\"stat_IsOpen\")", "4", ""},
      {"(\"SysInfo\")(\"stat_IsOpen\")", "1' or 1=1", ""},
      {"(\"SysInfo\")(\"SiteModId\")", "1230001", "1230001"},
      {"(\"SysInfo\")(\"SiteModId\")", "../../etc", ""},
      {"(\"SysInfo\")(\"ShopBoardId\")", "12 union", ""},
      {"(\"SysInfo\")(\"shopStatue\")", "1", "1"},
  };
  for (const auto& c : cases) {
    TestHost visitor;
    visitor.addVisitorCookie(c.key, c.cookie);
    Common_Class reader;
    Variant key = c.key;
    EXPECT_EQ(reader.getCookie(key).toText(), c.expected) << c.key << " = " << c.cookie;
  }
}

TEST_F(MessagesTest, ApplicationValueWinsOverTheCookie) {
  page.addVisitorCookie("(\"SysInfo\")(\"SiteModId\")", "111");
  // When application state has a value, getCookie returns it and ignores the visitor's cookie.
  page.application().Set("(\"SysInfo\")(\"SiteModId\")", "222");
  Variant key = "(\"SysInfo\")(\"SiteModId\")";
  EXPECT_EQ(common.getCookie(key).toText(), "222");
}

TEST_F(MessagesTest, CheckSQLStringRefusesSemicolonsAndDoubleHyphens) {
  // A ";" or "--" anywhere fails, even inside a quoted literal.
  for (const char* bad : {"select 1;", "Select * From Board Where BoardName='a;b'", "select 1 -- x",
                          "Select * From Board Where BoardName='--'"}) {
    TestHost fresh;
    Common_Class checker;
    EXPECT_TRUE(fresh.run([&] { checker.CheckSQLString(bad); })) << bad;
    EXPECT_EQ(fresh.response().redirect().value_or(""), "/Err.asp?info=非法字符");
  }
  // A single hyphen is allowed, and the statement comes back unchanged.
  EXPECT_EQ(common.CheckSQLString("Select * From Board Where BoardName='a-b'").toText(),
            "Select * From Board Where BoardName='a-b'");
  EXPECT_FALSE(page.response().ended());
}

TEST_F(MessagesTest, CheckVerReadsTheLatestAppliedUpdateOnce) {
  // Before any row is added, the site's own data gives this version.
  EXPECT_EQ(FormatDateIso(common.CheckVer().toDate()), "2003-05-10 11:11:11");
  setVersion("2012-03-04 05:06:07");
  // The first result is kept by this Common_Class, so a newer applied row does not change what it
  // returns.
  EXPECT_EQ(FormatDateIso(common.CheckVer().toDate()), "2003-05-10 11:11:11");

  TestHost next;
  Common_Class fresh;
  fresh.setConnection(site.connection());
  site.connection()->Execute("Insert Into UpdLog (LogId, UpdTime, IsUpd) Values ('2', '2013-01-01 00:00:00', 0)");
  // A new instance reads the latest applied row. The newer row with IsUpd = 0 is ignored.
  EXPECT_EQ(FormatDateIso(fresh.CheckVer().toDate()), "2012-03-04 05:06:07");
}
