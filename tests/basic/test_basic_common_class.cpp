/*
 * Compares the zefraBasic utility class with the engine's zefraDll class on the same pages. The
 * tests cover which members it offers, how its readers receive the connection, where their answers
 * differ, how sort keys are built, how the per-thread host objects are released, and how template
 * packages are fetched and refreshed. CallOn captures a call's result, body, redirect, end and
 * error as an Outcome, so the two classes can be compared field by field. Fixtures give each test
 * a temporary site; SortKeyTest replaces the clock and the draw of sort keys, and PackageTest
 * shares one template server across its tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/common_class.h"
#include "host/component_registry.h"
#include "host/core/error.h"
#include "tests/support/free_port.h"
#include "tests/support/template_server.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::TemplateServer;
using zefra::testing::TempDir;
using zefra::testing::TempSite;
using zefra::testing::TestHost;

namespace {

// Creating a zefraBasic object makes the thread's host objects available again, and destroying one
// releases them, as the release tests below show.
ObjectPtr NewBasic() { return host::CreateObject("zefraBasic.Common_Class"); }

// The engine's utility class on the site connection, as the engine's classes hand it over.
ObjectPtr NewEngine(const host::ConnectionPtr& site) {
  ObjectPtr engine = host::CreateObject("zefraDll.Common_Class");
  // The engine's class reads through its CreatConnection property, while zefraBasic's readers take
  // the connection as their last argument.
  engine->put("CreatConnection", Variant(ObjectPtr(site)));
  return engine;
}

// What a call left behind on its page.
struct Outcome {
  std::string result{};
  std::string body{};
  std::string redirect{};
  bool ended = false;
  bool raised = false;
  // The defaulted comparison lets a whole Outcome be checked against designated-initializer
  // expectations, in which unset fields mean empty text or false.
  bool operator==(const Outcome&) const = default;
};

// gtest prints this on failures, and the difference log uses it too; empty parts are left out.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "result '" << o.result << "'";
  if (!o.body.empty()) out << ", body '" << o.body << "'";
  if (!o.redirect.empty()) out << ", redirect '" << o.redirect << "'";
  if (o.ended) out << ", ended";
  if (o.raised) out << ", raised";
  return out;
}

Outcome CallOn(TestHost& page, Dispatchable& object, const std::string& method, std::vector<Variant> args) {
  Outcome out;
  // ResponseEnd is how a page stops its response, so it is swallowed and recorded by the ended
  // flag below. Any other Error counts as raised.
  try {
    out.result = object.call(method, std::span<Variant>(args)).toText();
  } catch (const host::ResponseEnd&) {
  } catch (const Error&) {
    out.raised = true;
  }
  // The page is read after the call whatever it threw, so output written before an error is kept.
  out.body = page.response().body();
  out.redirect = page.response().redirect().value_or("");
  out.ended = page.response().ended();
  return out;
}

// The page bar's form is named after a random number: "searchform_#" in its place.
std::string WithoutFormNumber(std::string bar) {
  const std::string name = "searchform_";
  // Each search restarts one character past the previous match. For example, "searchform_123"
  // becomes "searchform_#", and the next search starts inside it and finds no new match there.
  for (std::size_t at = bar.find(name); at != std::string::npos; at = bar.find(name, at + 1)) {
    std::size_t end = at + name.size();
    while (end < bar.size() && bar[end] >= '0' && bar[end] <= '9') ++end;
    // end - at - name.size() is the number of digits. With no digits, a "#" is still inserted.
    bar.replace(at + name.size(), end - at - name.size(), "#");
  }
  return bar;
}

// The table look of the page bar for page 2 of 2.
std::string SecondOfTwoPages(const std::string& action, const std::string& totals,
                             const std::string& previous = "上一页", const std::string& page = "页次") {
  // Both the previous link and the page 1 link use this script, since page 1 is the page before
  // page 2.
  const std::string first = "javascript:document.searchform_#.me_Page.value=1;document.searchform_#.submit();";
  return "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><form action=\"" + action +
         "?NewsBoardId=12\" method=post name=searchform_#><tr><td height=20 width='120' align='center'>" + totals +
         "</td><td height=20><a href=\"" + first + "\" title=\"" + previous + "\" class=\"pre\">" + previous +
         "</a>&nbsp;<a href=\"" +
         first + "\" class=\"oth\">1</a>&nbsp;<span class=\"thi\">2</span>&nbsp;</td><td height=20 width=\"120\"> "
         "<div align=\"right\">" + page + ": <input name=\"me_Page\" value=\"\" aria-label=\"" + page +
         "\" onkeydown=\"return IsDigit()\" style=\"width:25px; border:1px solid #CCCCCC;\">"
         "<input type=\"submit\" class=\"input_button\" "
         "name=\"submit_go\" value=\"GO\" style='border:1px solid #CCCCCC;' /></div></td></tr></form></table>";
}

struct BasicTest : ::testing::Test {
  TempSite site;
  TestHost page{site.root().string()};

  void exec(const std::string& sql) { site.connection()->Execute(sql); }
  Variant connection() const { return Variant(ObjectPtr(site.connection())); }
};

// The clock and the draw of the sort keys, restored afterwards.
struct SortKeyTest : BasicTest {
  Date now;
  int draw = 0;
  // The hooks are static and so shared by every Common_Class. The destructor puts back the real
  // clock and clears the draw, so later tests see the default random draw.
  SortKeyTest() {
    Common_Class::SetIdClock([this] { return now; });
    Common_Class::SetSortKeyDraw([this] { return draw; });
  }
  ~SortKeyTest() override {
    Common_Class::SetIdClock(&Date::Now);
    Common_Class::SetSortKeyDraw(nullptr);
  }
};

}  // namespace

TEST(BasicLibrary, OffersItsTwoClassesByNameWithTheirMembers) {
  TestHost page;
  // The name is resolved even though its case differs from the other lookups.
  ObjectPtr basic = host::CreateObject("ZEFRABASIC.common_class");
  ASSERT_TRUE(basic);
  for (const char* method :
       {"CreateSiteFile", "CloseConnection", "CreatSysConnection", "checkSysConnection", "chkSysAuthoritys",
        "CreatStrId", "CreatStrSortId", "GetDataVal", "GetDataArry", "reCommonPagination", "CommonErr",
        "CommonSuc", "CodeToHTML", "SafeRequest", "FromRequest", "IntRequest", "IsLoginUser", "IsLoginManager",
        "URLEncoding", "XMLHTTP", "BytesToBstr", "GetControlsVals", "GetBoardVals", "RegExpCommon",
        "CheckUserNameExt", "CheckPassWord", "IsValidEmail", "CheckSQLString", "CLen", "CheckStrinAsc",
        "ReplaceImagesPath", "ExeParametersArry", "JsExParametersArry", "DisDesignForm", "MainFl", "SubFl",
        "ErrHelp", "LoadFile", "CreateFile", "WriteFile", "ReleaseHostObjects"}) {
    EXPECT_TRUE(basic->hasMethod(method)) << method;
  }
  // These members are expected to be absent from this class.
  for (const char* absent : {"m_CreateFolder", "CheckVer", "setCookie", "getCookie"}) {
    EXPECT_FALSE(basic->hasMethod(absent)) << absent;
  }
  // Unlike the engine's class, this one has no connection property; its readers take the
  // connection as an argument instead.
  EXPECT_FALSE(basic->hasProperty("CreatConnection"));
  // Four characters measure 6, so each of the two Chinese characters counts twice.
  EXPECT_EQ(basic->call("CLen", {"中文ab"}).toInteger(), 6);

  ObjectPtr md5 = host::CreateObject("zefraBasic.Md5");
  ObjectPtr engineMd5 = host::CreateObject("zefraDll.Md5");
  EXPECT_EQ(md5->call("Md5", {"abc"}).toText(), "900150983cd24fb0d6963f7d28e17f72");
  // Non-ASCII input must give the same digest from both libraries.
  EXPECT_EQ(md5->call("Md5", {"密码pass"}).toText(), engineMd5->call("Md5", {"密码pass"}).toText());
}

TEST_F(BasicTest, ReadersTakeTheConnectionLastAndAnswerAsTheEngineWithItsProperty) {
  // The doubled apostrophe stores O'Brien, which the check after the loop expects to be read back
  // unescaped.
  exec("Insert Into Board (BoardId, BoardName, BoardType) Values ('7', 'O''Brien', 'NewsInfo')");
  exec("Create Table Cat (ClassId TEXT, ClassName TEXT, ParentId TEXT, Sort INTEGER)");
  exec("Insert Into Cat Values ('1', 'A', '0', 1), ('2', 'B', '0', 2), ('11', 'A1', '1', 1), ('111', 'A1a', '11', 1)");
  ObjectPtr basic = NewBasic();
  ObjectPtr engine = NewEngine(site.connection());

  struct Case {
    const char* method;
    std::vector<Variant> args;
  } cases[] = {
      {"GetDataVal", {"BoardName", "Board", "BoardId", "7", ""}},
      {"GetDataVal", {"BoardName", "Board", "Id", "1", "TRUE"}},
      {"GetDataVal", {"BoardName", "Board", "BoardId", "8", ""}},
      {"GetDataArry", {"BoardId, BoardName", "Board", "BoardType = 'NewsInfo'"}},
      {"GetDataArry", {"BoardName", "Board", "BoardId = '8'"}},
      {"MainFl", {"ClassId, ClassName", "Cat", "ParentId", " Order By Sort"}},
      {"SubFl", {"ClassId, ClassName", "Cat", "ParentId", "1", "|-", " Order By Sort"}},
  };
  // Each case runs on the engine, which uses its property, and on zefraBasic with the connection
  // appended. The texts must match, including the answers for the missing BoardId 8.
  for (const auto& c : cases) {
    std::vector<Variant> args = c.args;
    const std::string expected = engine->call(c.method, std::span<Variant>(args)).toText();
    std::vector<Variant> withConnection = c.args;
    withConnection.push_back(connection());
    SCOPED_TRACE(std::string(c.method) + " -> " + expected);
    EXPECT_EQ(basic->call(c.method, std::span<Variant>(withConnection)).toText(), expected);
  }
  EXPECT_EQ(basic->call("GetDataVal", {"BoardName", "Board", "BoardId", "7", "", connection()}).toText(), "O'Brien");
  // MainFl nests each class's children under it in Sort order, with "|-" one level down and "| |-"
  // two levels down.
  EXPECT_EQ(basic->call("MainFl", {"ClassId, ClassName", "Cat", "ParentId", " Order By Sort", connection()}).toText(),
            "<option value=\"1\">A</option><option value=\"11\">|-A1</option><option value=\"111\">| |-A1a</option>"
            "<option value=\"2\">B</option>");
  // Without the connection argument there is nothing to read from.
  EXPECT_THROW(basic->call("GetDataVal", {"BoardName", "Board", "BoardId", "7", ""}), Error);
}

// Each difference of the earlier class, next to what the engine's class does on the same page.
TEST_F(SortKeyTest, DifferencesFromTheEnginesUtilityClass) {
  // A free port has nothing listening on it, so XMLHTTP cannot connect.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(zefra::testing::FreePort()) + "/x.asp";
  now = Date::FromParts(2024, 1, 1, 9, 5, 7);
  draw = 42;
  // The engine's sort key is the number of seconds since a fixed reference time, while zefraBasic
  // joins the clock's hour, minute and second with the draw.
  const std::string secondsSince2008 = std::to_string(
      now.secondsSinceEpoch() - Date::FromParts(2008, 8, 8, 8, 8, 8).secondsSinceEpoch());
  const auto field = [](const char* value) {
    return [value](TestHost& p) { p.request().addForm("f", value); };
  };
  const auto backOffice = [](TestHost& p) {
    // Marks the page as back office through its path and a SysVer session value; there the engine
    // writes frame scripts where it would otherwise redirect.
    p.setUrl("/manager/x.asp");
    p.session().Set("SysVer", "2011-1-1 11:11:11");
  };
  const auto frontBoard = [](TestHost& p) {
    // These board and module values feed the action path of the front-end pagination form.
    p.session().Set("SiteBoardId", "12");
    p.session().Set("SiteModId", "1001");
  };
  const std::string frameError =
      "<script language=\"javascript\">if(top.topFrame){top.topFrame.alertD('a&b',1);}else{alert('a&b')};"
      "history.back();</script>";
  const std::string frameSuccess =
      "<script language=\"javascript\">top.topFrame.alertD('ok',2);location.href=\"/a.asp?x=1&y=2\";</script>";

  struct Case {
    const char* what;
    std::function<void(TestHost&)> setup;
    const char* method;
    std::vector<Variant> args;
    // Empty means both classes take the same arguments.
    std::optional<std::vector<Variant>> basicArgs;  // when they differ from the engine's
    Outcome engine;
    Outcome basic;
  } cases[] = {
      {"FromRequest of O'Neil", field("O'Neil"), "FromRequest", {"f"}, {},
       {.result = "O&#x27;Neil"}, {.result = "O''Neil"}},
      {"SafeRequest of O'Neil", field("O'Neil"), "SafeRequest", {"f"}, {},
       {.result = "O&#x27;Neil"}, {.ended = true}},
      {"SafeRequest without an apostrophe", field("<b>\"x\"</b>"), "SafeRequest", {"f"}, {},
       {.result = "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"}, {.result = "&lt;b&gt;&quot;x&quot;&lt;/b&gt;"}},
      {"IntRequest of 12abc", field("12abc"), "IntRequest", {"f"}, {},
       {.redirect = "/Err.asp?info=传递的参数中有非法字符", .ended = true},
       {.redirect = "/Err.asp?info=参数有误", .ended = true}},
      {"CommonErr type 3", nullptr, "CommonErr", {"a&b", 3}, {},
       {.redirect = "/User/NoRight.asp?NoRightInfo=a&b", .ended = true},
       {.redirect = "../User/NoRight.asp?NoRightInfo=a&b"}},
      {"CommonErr type 0", nullptr, "CommonErr", {"a&b", 0}, {},
       {.redirect = "/Err.asp?info=a$$b", .ended = true}, {.redirect = "/Err.asp?info=a$$b"}},
      {"CommonErr type 0 in the back office", backOffice, "CommonErr", {"a&b", 0}, {},
       {.body = frameError, .ended = true}, {.redirect = "/Err.asp?info=a$$b"}},
      {"CommonErr type 5", nullptr, "CommonErr", {"x", 5}, {}, {.ended = true}, {}},
      {"CommonSuc", nullptr, "CommonSuc", {"ok", "/a.asp?x=1&y=2"}, {},
       {.redirect = "/Suc.asp?info=ok&ToUrl=/a.asp?x=1$$y=2", .ended = true},
       {.redirect = "/Suc.asp?info=ok&ToUrl=/a.asp?x=1$$y=2"}},
      {"CommonSuc in the back office", backOffice, "CommonSuc", {"ok", "/a.asp?x=1&y=2"}, {},
       {.body = frameSuccess, .ended = true}, {.redirect = "/Suc.asp?info=ok&ToUrl=/a.asp?x=1$$y=2"}},
      {"XMLHTTP to a host that does not answer", nullptr, "XMLHTTP", {unreachable, "a=1"}, {},
       {.raised = true}, {.result = "连接服务器超时,请重试"}},
      {"CreatStrSortId at 09:05:07 with the draw 42", nullptr, "CreatStrSortId", {}, {},
       {.result = secondsSince2008}, {.result = "95742"}},
      {"reCommonPagination, table look on a board page", frontBoard, "reCommonPagination",
       {25, 2, 2, "NewsBoardId=12", "1", "1"}, std::vector<Variant>{25, 2, 2, "NewsBoardId=12", "1"},
       {.result = SecondOfTwoPages("/12/", "共&nbsp;25&nbsp;条记录,分&nbsp;2&nbsp;页")},
       {.result = SecondOfTwoPages("/main/1001/Page/12/", "共25条记录,分2页")}},
      {"reCommonPagination in the back office", [&](TestHost& p) {
         // Combines both setups: a board page inside the back office.
         backOffice(p);
         frontBoard(p);
       },
       "reCommonPagination",
       {25, 2, 2, "NewsBoardId=12", "1", "1"}, std::vector<Variant>{25, 2, 2, "NewsBoardId=12", "1"},
       {.result = SecondOfTwoPages("", "共&nbsp;25&nbsp;条记录,分&nbsp;2&nbsp;页")},
       {.result = SecondOfTwoPages("", "共25条记录,分2页")}},
      {"reCommonPagination asked for English labels", nullptr, "reCommonPagination",
       {25, 2, 2, "NewsBoardId=12", "1", "2"}, {},
       {.result = SecondOfTwoPages("", "Total&nbsp;25&nbsp;Records,Of&nbsp;2&nbsp;Pages", "PREV", "Page")},
       {.raised = true}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome engine, basic;
    {
      // A fresh page per class keeps one call's response state out of the other's outcome.
      TestHost fresh{site.root().string()};
      if (c.setup) c.setup(fresh);
      engine = CallOn(fresh, *NewEngine(site.connection()), c.method, c.args);
    }
    {
      TestHost fresh{site.root().string()};
      if (c.setup) c.setup(fresh);
      basic = CallOn(fresh, *NewBasic(), c.method, c.basicArgs.value_or(c.args));
    }
    // Form numbers are random, so they are masked before the outcomes are compared.
    engine.result = WithoutFormNumber(engine.result);
    basic.result = WithoutFormNumber(basic.result);
    // Logs every difference, even when the expectations hold.
    std::cout << "[ difference ] " << c.what << "\n    zefraDll:   " << engine << "\n    zefraBasic: " << basic
              << "\n";
    EXPECT_EQ(engine, c.engine);
    EXPECT_EQ(basic, c.basic);
  }
}

TEST_F(SortKeyTest, SortKeysJoinHourMinuteSecondAndTheDrawWithoutLeadingZeros) {
  // The parts of the key join without padding. For example, 9, 5, 7 and draw 42 give "95742"; 10,
  // 0, 30 and draw 7 give "100307"; midnight with draw 0 gives "0000".
  struct Case {
    Date at;
    int draw;
    const char* key;
  } cases[] = {
      {Date::FromParts(2024, 1, 1, 23, 59, 59), 99, "23595999"},
      {Date::FromParts(2024, 1, 1, 0, 0, 0), 0, "0000"},
      {Date::FromParts(2024, 1, 1, 9, 5, 7), 42, "95742"},
      {Date::FromParts(2024, 1, 1, 10, 0, 30), 7, "100307"},
  };
  ObjectPtr basic = NewBasic();
  for (const auto& c : cases) {
    now = c.at;
    draw = c.draw;
    const Variant key = basic->call("CreatStrSortId", {});
    EXPECT_TRUE(key.isText());
    EXPECT_EQ(key.toText(), c.key);
  }
}

TEST_F(BasicTest, SortKeysDrawFromZeroTo99ByDefault) {
  // Only the clock is fixed, so the default draw varies. Every key is then "957" followed by a
  // one- or two-digit draw.
  Common_Class::SetIdClock([] { return Date::FromParts(2024, 1, 1, 9, 5, 7); });
  ObjectPtr basic = NewBasic();
  std::set<int> draws;
  for (int i = 0; i < 300; ++i) {
    const std::string key = basic->call("CreatStrSortId", {}).toText();
    EXPECT_TRUE(key.starts_with("957") && key.size() >= 4 && key.size() <= 5) << key;
    // The draw is whatever follows the three-character time prefix.
    draws.insert(std::stoi(key.substr(3)));
  }
  Common_Class::SetIdClock(&Date::Now);
  EXPECT_GE(*draws.begin(), 0);
  EXPECT_LE(*draws.rbegin(), 99);
  // More than one distinct value among 300 keys shows that the draw is not constant.
  EXPECT_GT(draws.size(), 1u);
}

TEST_F(BasicTest, DestroyingAnObjectReleasesTheHostObjectsOfTheThreadUntilTheNextIsMade) {
  page.request().addForm("f", "x");
  ObjectPtr first = NewBasic();
  ObjectPtr engine = NewEngine(site.connection());
  // A temporary that is made and destroyed at once releases the thread's host objects for every
  // zefraBasic object, so first can no longer read the request.
  NewBasic().reset();
  EXPECT_THROW(first->call("FromRequest", {"f"}), Error);
  // The engine's classes keep their own.
  EXPECT_EQ(engine->call("FromRequest", {"f"}).toText(), "x");

  // Creating another object restores access for first as well as for itself.
  ObjectPtr next = NewBasic();
  EXPECT_EQ(first->call("FromRequest", {"f"}).toText(), "x");
  EXPECT_EQ(next->call("FromRequest", {"f"}).toText(), "x");

  // ReleaseHostObjects releases them explicitly, with the same effect as destroying an object.
  next->call("ReleaseHostObjects", {});
  EXPECT_THROW(first->call("FromRequest", {"f"}), Error);
}

TEST_F(BasicTest, CommonErrReleasesTheHostObjectsWhetherAPageOrAMethodCallsIt) {
  // Type 1 redirects to the login page without ending, type 5 does nothing visible, CheckSQLString
  // refuses a statement with a semicolon, and IsLoginUser redirects when nobody is logged in.
  // After each of these, both objects have lost the host objects.
  struct Case {
    const char* what;
    const char* method;
    std::vector<Variant> args;
    const char* redirect;
    bool ended;
  } cases[] = {
      {"CommonErr called by the page", "CommonErr", {"x", 1}, "/user/Login.asp?FromUrl=x", false},
      {"CommonErr of an unknown type", "CommonErr", {"x", 5}, "", false},
      {"a refused statement", "CheckSQLString", {"select 1;"}, "/Err.asp?info=非法字符", true},
      {"a member page without a member", "IsLoginUser", {"/user/x.asp"}, "/user/Login.asp?FromUrl=/user/x.asp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost fresh{site.root().string()};
    fresh.request().addForm("f", "x");
    ObjectPtr basic = NewBasic();
    ObjectPtr other = NewBasic();
    EXPECT_EQ(CallOn(fresh, *basic, c.method, c.args), (Outcome{.redirect = c.redirect, .ended = c.ended}));
    EXPECT_THROW(basic->call("FromRequest", {"f"}), Error);
    EXPECT_THROW(other->call("FromRequest", {"f"}), Error);
  }
}

TEST_F(BasicTest, EachThreadHasItsOwnHostObjects) {
  page.request().addForm("f", "main");
  ObjectPtr here = NewBasic();
  std::string seen;
  // The thread makes and destroys its own objects. Its release leaves the main thread's request
  // readable, and it sees only its own form value.
  std::thread([&] {
    TestHost other;
    other.request().addForm("f", "other");
    ObjectPtr there = NewBasic();
    NewBasic().reset();
    ObjectPtr again = NewBasic();
    seen = there->call("FromRequest", {"f"}).toText();
  }).join();
  EXPECT_EQ(seen, "other");
  EXPECT_EQ(here->call("FromRequest", {"f"}).toText(), "main");
}

TEST_F(BasicTest, DisDesignFormIsTheEnginesDesignerLogin) {
  // Without IsDesign in the session, both classes end the page with the same designer login form;
  // with it, the call leaves no trace at all.
  const auto gate = [&](bool designer, bool basic) {
    TestHost fresh{site.root().string()};
    fresh.config().templateServerAddress = "http://mod.example.com";
    if (designer) fresh.session().Set("IsDesign", "yes");
    ObjectPtr object = basic ? NewBasic() : host::CreateObject("zefraDll.Common_Class");
    return CallOn(fresh, *object, "DisDesignForm", {});
  };
  const Outcome form = gate(false, true);
  EXPECT_EQ(form, gate(false, false));
  EXPECT_TRUE(form.ended);
  EXPECT_NE(form.body.find("<form name=\"frm_Design\" method=\"post\">"), std::string::npos) << form.body;
  EXPECT_EQ(gate(true, true), Outcome{});
}

// ---- Template packages

namespace {

// The template server with a package "pkg" that says it came from there, and
// a site whose page reaches it with the engine's account and, when asked,
// with this library's own.
struct PackageScenario {
  // A reference to the suite-wide server, so every scenario shares its packages and central
  // register.
  TemplateServer& server;
  TempSite site;
  TempDir cache;
  TestHost page{site.root().string()};

  PackageScenario(TemplateServer& templateServer, bool basicAccount) : server(templateServer) {
    server.Configure(page);
    // With basicAccount, the page gets this library's own upload account, which zefraBasic needs
    // in order to reach the server.
    if (basicAccount) page.config().ftpSiteUploadsBasic = {server.ftp().user(), server.ftp().password()};
  }

  std::string CacheFolder() const { return cache.path().string() + "/"; }
  fs::path Cached() const { return cache.path() / "pkg.zip"; }

  // A cached package saying "cached" (the served package `cachedPackage`), made
  // now; with `newerBy`, registered that many seconds later than now and
  // `sizeDifference` bytes apart.
  void CacheWithRow(std::optional<std::int64_t> newerBy, std::int64_t sizeDifference,
                    const std::string& cachedPackage) {
    cachedPackage_ = cachedPackage;
    // The cached copy holds the chosen served package's bytes and is stamped as modified now, so
    // newerBy is measured against the cache's own time.
    fs::copy_file(server.folder() / (cachedPackage + ".zip"), Cached());
    fs::last_write_time(Cached(), fs::file_time_type::clock::now());
    // Any earlier register row is removed, so without newerBy the package has no row at all.
    server.central()->Execute("Delete From exSite Where exSiteId = 'pkg'");
    if (!newerBy) return;
    const Date updated = Date::FromSecondsSinceEpoch(Date::Now().secondsSinceEpoch() + *newerBy);
    // The registered file_size is the cached file's size plus sizeDifference.
    server.central()->Execute("Insert Into exSite (exSiteId, updTime, file_size) Values ('pkg', '" +
                              FormatDateIso(updated) + "', " +
                              std::to_string(static_cast<std::int64_t>(fs::file_size(Cached())) + sizeDifference) +
                              ")");
  }

  Outcome Install(Dispatchable& object) {
    return CallOn(page, object, "CreateSiteFile", {server.ftp().address(), "pkg", CacheFolder()});
  }
  std::string Installed() const { return ReadAll(site.root() / "index.html"); }
  std::string CachedBytes() const { return ReadAll(Cached()); }
  // The bytes of the served package that installs `origin` ("remote" or "cached").
  std::string Served(const std::string& origin) const {
    // "remote" names pkg.zip itself, and anything else names the package that was copied into the
    // cache.
    return ReadAll(server.folder() / (origin == "remote" ? "pkg.zip" : cachedPackage_ + ".zip"));
  }
  std::string cachedPackage_ = "old";
  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<TemplateServer>();
    server_->AddPackage("pkg", {{"index.html", "remote"}});
    server_->AddPackage("old", {{"index.html", "cached"}});
    // The same page with enough bytes that do not compress to make the package 100000 bytes larger.
    std::string noise(120000, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    server_->AddPackage("big", {{"index.html", "cached"}, {"noise.bin", noise}});
  }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<TemplateServer> server_;
};

std::unique_ptr<TemplateServer> PackageTest::server_;

}  // namespace

TEST_F(PackageTest, TheEarlierClassRefreshesByTimeOnlyAndIntoTheSiteRoot) {
  // With no row, or with a row only 200 s newer and 99999 bytes apart, both keep the cache. With
  // the same time but a registered size equal to pkg.zip's, only the engine re-downloads, since it
  // also compares sizes. At 301 s newer, both fetch the remote package.
  struct Case {
    const char* what;
    std::optional<std::int64_t> newerBy;  // no row when absent
    std::int64_t sizeDifference;  // of the registered size from the cached package's
    const char* cachedPackage;
    const char* engineInstalls;
    const char* basicInstalls;
  } cases[] = {
      {"no row in the register", std::nullopt, 0, "old", "cached", "cached"},
      {"200 s newer, 99999 bytes apart", 200, 99999, "old", "cached", "cached"},
      // Registered as the served package is: the engine's fresh copy has the registered size.
      {"as new, 100000 bytes apart", 0,
       static_cast<std::int64_t>(fs::file_size(server_->folder() / "pkg.zip")) -
           static_cast<std::int64_t>(fs::file_size(server_->folder() / "big.zip")),
       "big", "remote", "cached"},
      {"301 s newer", 301, 0, "old", "remote", "remote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackageScenario engine(*server_, false);
    engine.CacheWithRow(c.newerBy, c.sizeDifference, c.cachedPackage);
    // An empty Outcome means the install wrote nothing to the page, did not end it and raised
    // nothing.
    EXPECT_EQ(engine.Install(*NewEngine(engine.site.connection())), Outcome{});
    EXPECT_EQ(engine.Installed(), c.engineInstalls);
    // The engine refreshes its cache.
    EXPECT_EQ(engine.CachedBytes(), engine.Served(c.engineInstalls));

    PackageScenario basic(*server_, true);
    basic.CacheWithRow(c.newerBy, c.sizeDifference, c.cachedPackage);
    EXPECT_EQ(basic.Install(*NewBasic()), Outcome{});
    EXPECT_EQ(basic.Installed(), c.basicInstalls);
    // The earlier class leaves its cache as it was, and no package behind in the site root.
    EXPECT_EQ(basic.CachedBytes(), basic.Served("cached"));
    EXPECT_FALSE(fs::exists(basic.site.root() / "pkg.zip"));
    std::cout << "[ package ] " << c.what << ": zefraDll installs " << engine.Installed() << ", zefraBasic installs "
              << basic.Installed() << "\n";
  }
}

TEST_F(PackageTest, TheEarlierClassFetchesWithItsOwnAccountSetting) {
  // Without a cached package it downloads into the cache, as the engine does.
  PackageScenario basic(*server_, true);
  // With no cached package present, it downloads into the cache and installs from there.
  EXPECT_EQ(basic.Install(*NewBasic()), Outcome{});
  EXPECT_EQ(basic.Installed(), "remote");
  EXPECT_EQ(basic.CachedBytes(), basic.Served("remote"));

  // The engine's package account alone does not let it in.
  PackageScenario engineAccountOnly(*server_, false);
  // Without its own account setting, zefraBasic's login fails, so it ends the page with an "Err:"
  // body and installs nothing.
  const Outcome refused = engineAccountOnly.Install(*NewBasic());
  EXPECT_TRUE(refused.ended);
  EXPECT_TRUE(refused.body.starts_with("Err:")) << refused.body;
  EXPECT_FALSE(fs::exists(engineAccountOnly.site.root() / "index.html"));

  // The default configuration carries a separate account for this library.
  const host::FtpAccount defaults = host::SiteConfig().ftpSiteUploadsBasic;
  EXPECT_EQ(defaults.user, "ovSiteService");
  EXPECT_EQ(defaults.password, "PebWolfRiver2853");
}
