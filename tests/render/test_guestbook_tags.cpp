/*
 * Tests the guestbook tags of WebFunction (category tag, message list, thread view and posting
 * form) and the posting path that stores a message. GuestbookTest builds guestbook 16, product
 * module 14, news board 13 and the messages described below, plus templates that print ids,
 * category links and thread rows. GuestPostTest adds post(), which replaces the request and
 * response with a posting of the default form, and send(), which runs c_GuestInfo_Post inside
 * page.run and tells a returned text from an ended response. Each check uses up the session code,
 * so post() sets "4711" again every time.
 */
#include <gtest/gtest.h>

#include <map>

#include "common/common_class.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// The default templates join their pieces with CR LF, so the expected HTML below is built from
// this constant.
constexpr const char* kCrLf = "\r\n";

// Guestbook module 16 (categories 601 and 602 at the top, 603 under 602),
// product module 14, and a news board 13. Messages: G1 starts a thread with
// the approved reply G4 and the waiting reply G5; G6 waits; G7 is about
// product P9 of module 14.
struct GuestbookTest : ::testing::Test, ModuleSite {
  GuestbookTest() {
    board("16", "GuestInfo", "在线留言");
    board("14", "ProsInfo", "产品展示");
    board("13", "NewsInfo", "新闻中心");
    // IsDisplay 0 means shown and 1 means waiting, and pGuestId '0' marks a thread start. G1's
    // reNum 2 counts both its replies, the waiting one included. The click values are the starting
    // view counts the thread tests check.
    exec(
        "INSERT INTO GuestBoard16 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('601','咨询留言','0',1),('602','售后','0',2),('603','维修','602',3);"
        "INSERT INTO GuestList16 (Id, GuestId, GuestBoardId, pGuestId, txtName, txtWebSiteUrl, txtTitle, txtBody, "
        "GuestDate, IsDisplay, paixu, click, reNum, withBoard, withProId) VALUES "
        "(1,'G1','601','0','Ann','http://a.example','First','line1\nline2','2026-01-01 10:00:00',0,0,3,2,'',''),"
        "(2,'G2','602','0','Bob','','Second','b','2026-01-02 10:00:00',0,0,0,0,'',''),"
        "(3,'G3','603','0','Cy','','Third','c','2026-01-03 10:00:00',0,0,0,0,'',''),"
        "(4,'G4','601','G1','Dee','','Re: First','reply','2026-01-01 11:00:00',0,0,1,0,'',''),"
        "(5,'G5','601','G1','Eve','','Waiting reply','x','2026-01-01 12:00:00',1,0,1,0,'',''),"
        "(6,'G6','601','0','Fay','','Waiting start','y','2026-01-04 10:00:00',1,0,1,0,'',''),"
        "(7,'G7','601','0','Gus','','About P9','z','2026-01-05 10:00:00',0,0,1,0,'14','P9');");
    storedTemplate("ids", "<!-- BEGIN ProsInfo_List -->{GuestId},<!-- END ProsInfo_List -->");
    storedTemplate("cats", "<!-- BEGIN ProsInfo_Board -->{BoardName}|{TitUrl};<!-- END ProsInfo_Board -->");
    // The thread rows print numI, the row's position in the thread, before the id, view count and
    // body.
    storedTemplate("thread",
                   "<!-- BEGIN ProsInfo_Content -->{numI}:{GuestId}:{click}:{txtBody};<!-- END ProsInfo_Content -->");
  }

  // An empty templateKey selects the default template, and an empty selection suits the content
  // and posting tags.
  std::unique_ptr<WebFunction> guestTag(const char* selection = "", const char* templateKey = "") {
    auto t = tag();
    t->SiteBoardId = "16";
    t->SiteBoardType = "GuestInfo";
    t->ProsInfoContent = selection;
    t->mod_Content = templateKey;
    return t;
  }

  std::string ids(const char* selection) { return guestTag(selection, "ids")->c_GuestInfo_List().toText(); }
  std::string thread() { return guestTag("", "thread")->c_GuestInfo_Content().toText(); }
};

// Only the top-level categories 601 and 602 are listed. No font parameters are set, so the font
// style's values come out empty.
TEST_F(GuestbookTest, CategoryTagDefaultTemplate) {
  auto row = [](const std::string& id, const std::string& name) {
    return std::string(kCrLf) + "<td align=\"center\" height=\"25\" BgColor=\"\" background=\" \">" + kCrLf +
           "<a href=\"/16/Default.asp?GuestBoardId=" + id +
           "\" target=\"\"><font style=\"font-family:; color:; font-weight:; font-size:px; font-style:\">" + name +
           "</font></a></td>" + kCrLf;
  };
  EXPECT_EQ(guestTag("0")->c_GuestInfo_Board().toText(),
            std::string("<table width=\"100%\" class=\"GuestInfoBoard_Tab\" border=\"0\" cellspacing=\"0\" "
                        "cellpadding=\"0\"><tr>") +
                kCrLf + row("601", "咨询留言") + row("602", "售后") + kCrLf + "</tr></table>");
}

TEST_F(GuestbookTest, CategoryTagLinksConditionsAndFallback) {
  // The tag's own rows link the same in every mode; a sibling list follows the mode.
  linkMode("2");
  EXPECT_EQ(guestTag("0", "cats")->c_GuestInfo_Board().toText(),
            "咨询留言|/16/Default.asp?GuestBoardId=601;售后|/16/Default.asp?GuestBoardId=602;");
  // Category 603 has no sub-categories, so its siblings under 602 (603 alone) are listed, and
  // these fallback rows link in the rewritten form of the mode.
  page.request().addQuery("GuestBoardId", "603");
  auto siblings = guestTag("0", "cats");
  siblings->ProsInfoType = "1";
  EXPECT_EQ(siblings->c_GuestInfo_Board().toText(), "维修|/NewsDetail_NewsId_16_603.aspx;");
  linkMode("3");
  siblings = guestTag("0", "cats");
  siblings->ProsInfoType = "1";
  EXPECT_EQ(siblings->c_GuestInfo_Board().toText(), "维修|/16/b_603.shtml;");
  // Mode "1" restores plain links for the rest of the test.
  linkMode("1");

  page.request() = {};
  // Category 602 has the sub-category 603, so ProsInfoType "1" lists it with a plain link.
  page.request().addQuery("GuestBoardId", "602");
  auto children = guestTag("0", "cats");
  children->ProsInfoType = "1";
  EXPECT_EQ(children->c_GuestInfo_Board().toText(), "维修|/16/Default.asp?GuestBoardId=603;");

  // The sub-categories follow the request alone: a category kept in the session is not used.
  page.request() = {};
  page.session().Set("page_c_ID", "602");
  auto noRequest = guestTag("0", "cats");
  noRequest->ProsInfoType = "1";
  EXPECT_EQ(noRequest->c_GuestInfo_Board().toText(),
            "咨询留言|/16/Default.asp?GuestBoardId=601;售后|/16/Default.asp?GuestBoardId=602;");

  // Mode "1" lists exactly the named categories, a sub-category included, in Board_OrderBy order.
  EXPECT_EQ(guestTag("16|1|602,603", "cats")->c_GuestInfo_Board().toText(),
            "售后|/16/Default.asp?GuestBoardId=602;维修|/16/Default.asp?GuestBoardId=603;");
  // Mode "2" is no free condition here: every category of the module is listed.
  EXPECT_EQ(guestTag("16|2|BoardId='601'", "cats")->c_GuestInfo_Board().toText(),
            "咨询留言|/16/Default.asp?GuestBoardId=601;售后|/16/Default.asp?GuestBoardId=602;维修|/16/"
            "Default.asp?GuestBoardId=603;");
}

TEST_F(GuestbookTest, NoModuleAndMissingTables) {
  {
    // A ModuleSite of its own has no guestbook module at all, so both tags return the no-guestbook
    // message.
    ModuleSite empty;
    auto t = empty.tag();
    t->ProsInfoContent = "0";
    EXPECT_EQ(t->c_GuestInfo_Board().toText(), "没有访客留言类型的栏目");
    auto list = empty.tag();
    list->ProsInfoContent = "0";
    EXPECT_EQ(list->c_GuestInfo_List().toText(), "没有访客留言类型的栏目");
  }
  // Dropping the tables of a registered guestbook makes all three tags return missingTablesText().
  exec("DROP TABLE GuestList16; DROP TABLE GuestBoard16;");
  EXPECT_EQ(guestTag("0")->c_GuestInfo_Board().toText(), missingTablesText());
  EXPECT_EQ(guestTag("0")->c_GuestInfo_List().toText(), missingTablesText());
  EXPECT_EQ(guestTag()->c_GuestInfo_Content().toText(), missingTablesText());
}

TEST_F(GuestbookTest, ListDefaultTemplate) {
  auto t = guestTag("0");
  // ProsInfoTotalNum "1" limits the list to one row, the newest thread start G7.
  t->ProsInfoTotalNum = "1";
  const std::string list = t->c_GuestInfo_List().toText();
  // The expected date is read back from the column, so the test follows whatever text form it is
  // stored in.
  const std::string date = value("SELECT GuestDate FROM GuestList16 WHERE GuestId='G7'");
  EXPECT_EQ(
      list,
      std::string("<table class=\"GuestInfoList_Tab\" border=\"0\" cellspacing=\"3\" cellpadding=\"0\">") + kCrLf +
          "<tr><td width=\"30\"><nobr>点击</nobr></td><td width=\"30\"><nobr>回复</nobr></td><td "
          "width='50%'>标题</td>" +
          kCrLf + "<td width='60'>作者</td><td width='140'>时间</td>" + kCrLf + "</tr>" + kCrLf + kCrLf +
          "<tr><td height='1' colspan='5' bgcolor='#CCCCCC'></td></tr>" + kCrLf +
          "<tr BgColor=\"\" background=\" \"><td width='25'>1</td><td width='25'>0</td>" + kCrLf + "<td width='260'>" +
          kCrLf + "<a href=\"/16/GuestDetail.asp?GuestId=G7\" target=\"\">About P9</a></td>" + kCrLf +
          "<td width='60'><a href='' target='_blank'>Gus</a></td>" + kCrLf + "<td width='140' background=\" \">" +
          date + "</td>" + kCrLf + "</tr>" + kCrLf + kCrLf + "</table>" + kCrLf);
  EXPECT_EQ(t->ProsInfoWidth.toText(), "100%");
  EXPECT_EQ(t->ProsInfoHeight.toText(), "25");
}

TEST_F(GuestbookTest, ListSelections) {
  // Approved thread starts only, newest id first.
  EXPECT_EQ(ids("0"), "G7,G3,G2,G1,");
  page.request().addQuery("GuestBoardId", "602");
  EXPECT_EQ(ids("0"), "G2,");                  // the page's module: that category alone
  EXPECT_EQ(ids("16|0"), "G3,G2,");            // a named module: the category and those below it
  EXPECT_EQ(ids("16|2|1=1"), "G7,G3,G2,G1,");  // no mode "2"
  page.request() = {};
  page.session().Set("page_c_ID", "602");
  EXPECT_EQ(ids("16|0"), "G7,G3,G2,G1,");  // the session's category is not followed

  // Mode "1" on a product page lists the messages about the page's product.
  page.request() = {};
  // The selection names module 16, while the page is product module 14.
  auto onProduct = [&] {
    auto t = guestTag("16|1|601,603", "ids");
    t->SiteBoardId = "14";
    t->SiteBoardType = "ProsInfo";
    return t->c_GuestInfo_List().toText();
  };
  // Without a ProId the named categories apply: the shown starts in 601 and 603.
  EXPECT_EQ(onProduct(), "G7,G3,G1,");
  page.request().addQuery("ProId", "P9");
  // With a ProId only messages whose withProId matches are listed. P8 has none, so the list is
  // empty instead of falling back to the categories.
  EXPECT_EQ(onProduct(), "G7,");
  page.request() = {};
  page.request().addQuery("ProId", "P8");
  EXPECT_EQ(onProduct(), "");
}

TEST_F(GuestbookTest, ListPagesCutsAndSearch) {
  auto t = guestTag("0", "ids");
  t->NewsInfoPage = "Yes";
  t->NewsInfoPageNum = "2";
  // Four shown starts at two per page make two pages, so page 9 shows the last one, G2 and G1, and
  // the paging links carry GuestBoardId.
  page.request().addQuery("me_Page", "9");
  const std::string paged = t->c_GuestInfo_List().toText();
  EXPECT_EQ(paged.substr(0, 6), "G2,G1,");
  EXPECT_NE(paged.find("GuestBoardId="), std::string::npos);

  storedTemplate("titles", "<!-- BEGIN ProsInfo_List -->{txtTitle}|{BoardName};<!-- END ProsInfo_List -->");
  page.request() = {};
  page.request().addQuery("global_search", "1");
  // The search for "an" matches the author Ann, so case is ignored. CutInfoNum "3" then cuts the
  // title "First" to three characters plus an ellipsis, while the category name stays whole.
  page.request().addQuery("txtName", "an");
  auto cut = guestTag("0", "titles");
  cut->CutInfoNum = "3";
  EXPECT_EQ(cut->c_GuestInfo_List().toText(), "Fir…|咨询留言;");
}

TEST_F(GuestbookTest, ThreadShowsApprovedMessagesAndCountsTheView) {
  page.request().addQuery("GuestId", "G1");
  // Oldest first; the waiting reply G5 is not shown; line feeds become <BR>.
  EXPECT_EQ(thread(), "1:G1:4:line1<BR>line2;2:G4:1:reply;");
  EXPECT_EQ(value("SELECT click FROM GuestList16 WHERE GuestId='G1'"), "4");
  EXPECT_EQ(value("SELECT click FROM GuestList16 WHERE GuestId='G4'"), "1");

  // The thread of the session's message when the request names none.
  page.request() = {};
  page.session().Set("page_ID", "G4");
  // The session's reply G4 is shown alone as a one-row thread, and its count goes from 1 to 2.
  EXPECT_EQ(thread(), "1:G4:2:reply;");

  // Without any message: every approved message, waiting ones never; the first (G1) is counted.
  page.session().Set("page_ID", "");
  const std::string all = thread();
  EXPECT_EQ(all.find("G5"), std::string::npos);
  EXPECT_EQ(all.find("G6"), std::string::npos);
  EXPECT_NE(all.find("G7"), std::string::npos);

  // The posting request shows nothing of the thread, but counts it all the same.
  page.request().addQuery("GuestId", "G1");
  page.request().addQuery("sType", "POST");
  EXPECT_EQ(thread(), "");
  // G1 went to 4 with the first view, to 5 with the unnamed view whose first message is G1, and to
  // 6 with this posting request.
  EXPECT_EQ(value("SELECT click FROM GuestList16 WHERE GuestId='G1'"), "6");
}

// A visitor's text is shown as written: a placeholder in it fills nothing. The
// list's own placeholder in every row would otherwise take in the whole list
// so far, doubling the page with each such message.
TEST_F(GuestbookTest, PlaceholdersAVisitorWroteStayText) {
  exec("UPDATE GuestList16 SET txtBody='{list}{numI}', txtName='{list}' WHERE GuestId IN ('G1','G4');"
       "UPDATE GuestList16 SET txtTitle='{list}{list}' WHERE GuestId IN ('G2','G3','G7')");
  page.request().addQuery("GuestId", "G1");
  // Braces are written as &#123; and &#125;, so neither {list} nor {numI} is filled.
  EXPECT_EQ(thread(), "1:G1:4:&#123;list&#125;&#123;numI&#125;;2:G4:1:&#123;list&#125;&#123;numI&#125;;");

  storedTemplate("titles", "<!-- BEGIN ProsInfo_List -->{txtTitle}|{txtName};<!-- END ProsInfo_List -->");
  page.request() = {};
  // The list shows thread starts only, so G1's name appears but G4's does not.
  EXPECT_EQ(guestTag("0", "titles")->c_GuestInfo_List().toText(),
            "&#123;list&#125;&#123;list&#125;|Gus;&#123;list&#125;&#123;list&#125;|Cy;"
            "&#123;list&#125;&#123;list&#125;|Bob;First|&#123;list&#125;;");
}

TEST_F(GuestbookTest, ThreadDefaultTemplate) {
  page.request().addQuery("GuestId", "G4");
  const std::string date = value("SELECT GuestDate FROM GuestList16 WHERE GuestId='G4'");
  // The single row is numbered "1." before its title. Dee has no web address, so the author link's
  // href is empty.
  EXPECT_EQ(guestTag()->c_GuestInfo_Content().toText(),
            std::string("<table width=\"100%\" class=\"GuestInfoContent_Tab\" border=\"0\" cellspacing=\"5\" "
                        "cellpadding=\"0\" background=\" \" BgColor=\"\">") +
                kCrLf + kCrLf + "<tr><td style=\"font-size:14px; text-align:left;\">  " + kCrLf +
                "1.Re: First</td></tr>" + kCrLf + "<tr><td>发表人:<a href='' target='_blank'>Dee</a>  发表时间：" +
                date + "</td>" + kCrLf + "</td></tr><tr><td style=\"font-size:12px; padding:5px;\">reply</td></tr>" +
                kCrLf + "<tr><td height='1' bgcolor='#CCCCCC'></td></tr>" + kCrLf + kCrLf + "</table>" + kCrLf);
}

// ---- Posting

struct GuestPostTest : GuestbookTest {
  GuestPostTest() {
    // The form builds its back_url from this page URL and QUERY_STRING.
    page.setUrl("/16/Default.asp");
    page.request().setServerVariable("QUERY_STRING", "GuestBoardId=601");
  }

  // A fresh request posting the default form to the guestbook page, the
  // session holding the code "4711"; `changed` replaces posted fields.
  void post(const std::string& title, const std::string& parent = "0", const std::string& code = "4711",
            std::map<std::string, std::string> changed = {}) {
    // Request and response start fresh each time, while the session is kept; that is why the code
    // is set again.
    page.request() = {};
    page.response() = {};
    page.setUrl("/16/Default.asp");
    page.session().Set("GetCode", "4711");
    page.request().addQuery("sType", "POST");
    page.request().addQuery("GuestBoardId", "601");
    std::map<std::string, std::string> fields = {{"withBoard", "16"},
                                                 {"withProId", ""},
                                                 {"pGuestId", parent},
                                                 {"txtName", "Visitor"},
                                                 {"txtWebSiteUrl", "http://visitor.example"},
                                                 {"txtTitle", title},
                                                 {"txtBody", "Hello\r\nthere"},
                                                 {"TextBoxRegisterCode", code}};
    // Changed fields override the defaults or add new ones, such as back_url, which is not posted
    // by default.
    for (auto& [name, value] : changed) fields[name] = value;
    for (const auto& [name, value] : fields) page.request().addForm(name, value);
  }

  // Runs the posting tag; the text it returned, or nothing when it ended the response.
  std::optional<std::string> send(std::unique_ptr<WebFunction> t = nullptr) {
    if (!t) t = guestTag();
    std::string out;
    // page.run returns true when the tag ended the response, for example by sending the browser to
    // the error page.
    if (page.run([&] { out = t->c_GuestInfo_Post().toText(); })) return std::nullopt;
    return out;
  }

  std::string count() { return value("SELECT COUNT(*) FROM GuestList16"); }
};

TEST_F(GuestPostTest, FormDefaultTemplate) {
  page.request().addQuery("GuestId", "G1");
  page.request().addQuery("GuestBoardId", "601");
  // The query string's quote and angle brackets come back in back_url as HTML entities, and the
  // ampersand as &amp;.
  page.request().setServerVariable("QUERY_STRING", "GuestId=G1&x='><script>");
  const std::string pieces[] = {
      "<fieldset class=\"GuestInfoPost_Tab\" align='center'>",
      "<legend>发表留言</legend><table width='100%' border='0' cellspacing='0' cellpadding='0'>",
      "<form name='ov_frm_guest_post' action='?sType=POST' method='post'>",
      "<input type='hidden' name='withBoard' value='16'>",
      "<input type='hidden' name='withProId' value=''>",
      "<input type='hidden' name='pGuestId' value='G1'>",
      "<input type='hidden' name='back_url' value='/16/Default.asp?GuestId=G1&amp;x=&#39;&gt;&lt;script&gt;'>",
      "<input type='hidden' name='GuestBoardId' value='601'>",
      "<tr><td width='70' height='26' align='right' valign='bottom'>姓名：</td>",
      "<td align='left' valign='bottom'><input name='txtName' aria-label='姓名' type='text' "
      "style='border:solid 1px #BCBCBC; width:200px; ' />",
      "</td>    </tr>   <tr>",
      "<td height='26' align='right' valign='bottom'>网址：</td>",
      "<td align='left' valign='bottom'><input name='txtWebSiteUrl' aria-label='网址' type='text' value='http://'  "
      "style='border:solid 1px #BCBCBC; width:200px; ' />",
      "</td>    </tr>   <tr>",
      "<td height='26' align='right' valign='bottom'>标题：</td>",
      "<td align='left' valign='bottom'><input name='txtTitle' aria-label='标题' type='text' value='' style='border:solid 1px "
      "#BCBCBC; width:200px; ' /></td>",
      "</tr>    <tr>",
      "<td height='25' align='right'>校验码：</td>",
      "<td align='left'><input name='TextBoxRegisterCode' aria-label='校验码' type='text' "
      "style='width:75px;border:solid 1px #BCBCBC; width:50px; ' />",
      "<img alt='验证码' src='/include/Radcode.asp' onClick=\"this.src='/include/Radcode.asp'\" />",
      "</td></tr>   <tr>",
      "<td align='right' valign='top' style='padding-top:4px; '>内容：</td>",
      "<td valign='top' style='padding-top:5px; '><textarea name='txtBody' aria-label='内容' rows='2' cols='20' "
      "id='EditCommentary1_txtBody' style='border:solid 1px #BCBCBC; width:300px; height:80px; '></textarea>",
      "</td></tr>   <tr><td></td>",
      "<td align='left' height='30'><input type='submit' name='g_Post' id='g_Post' value='确定'/></td>",
      "</td></tr></form></table></fieldset>",
  };
  std::string expected;
  for (const auto& piece : pieces) expected += piece + kCrLf;
  EXPECT_EQ(guestTag()->c_GuestInfo_Post().toText(), expected);
}

TEST_F(GuestPostTest, FormOnADetailPageCarriesItsItem) {
  storedTemplate("hidden", "{withBoard}|{withProId}|{GuestId}");
  auto t = guestTag("", "hidden");
  // On a news detail page, withBoard is the page's board and withProId is the NewsId from the
  // request. On the product page below, it is the session's page_ID. GuestId prints 0 as no
  // message is named.
  t->SiteBoardId = "13";
  t->SiteBoardType = "NewsInfo";
  page.request().addQuery("NewsId", "N5");
  EXPECT_EQ(t->c_GuestInfo_Post().toText(), "13|N5|0");
  page.request() = {};
  page.session().Set("page_ID", "P3");
  auto onProduct = guestTag("", "hidden");
  onProduct->SiteBoardId = "14";
  onProduct->SiteBoardType = "ProsInfo";
  EXPECT_EQ(onProduct->c_GuestInfo_Post().toText(), "14|P3|0");
}

TEST_F(GuestPostTest, StoresAThreadStartAndGoesBackToTheCategory) {
  post("New question");
  auto answer = send();
  ASSERT_TRUE(answer);
  // A thread start sends the browser back to its category with GuestId=0, and the returned text
  // still holds the form. The count goes from 7 to 8.
  EXPECT_EQ(page.response().redirect().value_or(""), "?GuestBoardId=601&GuestId=0");
  EXPECT_NE(answer->find("ov_frm_guest_post"), std::string::npos);  // the form follows
  EXPECT_EQ(count(), "8");
  auto rs = site.connection()->Execute(
      "SELECT GuestBoardId, pGuestId, oBoardId, withBoard, txtName, txtWebSiteUrl, txtBody, IsDisplay, click, reNum, "
      "paixu, tuijian, GuestId, GuestDate FROM GuestList16 WHERE txtTitle='New question'");
  ASSERT_FALSE(rs->EOF_());
  // These twelve values follow the SELECT's first twelve columns in order. Line breaks became
  // <BR>, IsDisplay is 0 because board 16 does not moderate, and click starts at 1.
  const char* expected[] = {"601", "0", "16", "16", "Visitor", "http://visitor.example", "Hello<BR>there",
                            "0",   "1", "0",  "0",  "0"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rs->Field(i).toText(), expected[i]) << rs->FieldName(i);
  EXPECT_GT(rs->Field("GuestId").toInteger(), 0);
  EXPECT_FALSE(rs->Field("GuestDate").toText().empty());
  // No other row changed.
  EXPECT_EQ(value("SELECT SUM(reNum) FROM GuestList16"), "2");
  // A code serves one check.
  EXPECT_EQ(page.session().Get("GetCode").toText(), "");
}

TEST_F(GuestPostTest, AReplyRaisesTheParentsCount) {
  post("Answer", "G1");
  ASSERT_TRUE(send());
  // A reply sends the browser to its parent's thread and raises G1's reNum from 2 to 3.
  EXPECT_EQ(page.response().redirect().value_or(""), "?GuestBoardId=601&GuestId=G1");
  EXPECT_EQ(value("SELECT reNum FROM GuestList16 WHERE GuestId='G1'"), "3");
  EXPECT_EQ(value("SELECT pGuestId FROM GuestList16 WHERE txtTitle='Answer'"), "G1");
}

TEST_F(GuestPostTest, RefusesShortTitlesAndWrongCodes) {
  struct Case {
    const char* title;
    const char* code;
    const char* refusal;  // nullptr: stored
  } cases[] = {
      {"abc", "4711", nullptr},        {"ab", "4711", "输入的标题太短了"},  {"中文", "4711", "输入的标题太短了"},
      {"Title", "", "验证码输入有误"}, {"Title", "4712", "验证码输入有误"},
  };
  for (const auto& c : cases) {
    // Each case posts a reply to G1. Only the first is stored, lifting reNum from 2 to 3, and no
    // refused case may change that.
    post(c.title, "G1", c.code);
    const std::string before = count();
    const auto answer = send();
    if (!c.refusal) {
      EXPECT_TRUE(answer) << c.title;
      EXPECT_EQ(count(), std::to_string(std::stoi(before) + 1));
      continue;
    }
    EXPECT_FALSE(answer) << c.title << " " << c.code;
    // A refusal ends the response with a redirect to the error page carrying the refusal message.
    EXPECT_EQ(page.response().redirect().value_or(""), std::string("/Err.asp?info=") + c.refusal);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(value("SELECT reNum FROM GuestList16 WHERE GuestId='G1'"), "3");  // only the stored reply counted
  }
}

TEST_F(GuestPostTest, ACodeIsCheckedOnceAndComparedWithItsCase) {
  post("First try", "0", "4711");
  ASSERT_TRUE(send());
  // The same code again, without a new picture: refused.
  post("Replayed", "0", "4711");
  // post() sets the code again, so it is cleared here, as no new picture was shown.
  page.session().Set("GetCode", "");
  EXPECT_FALSE(send());
  // A wrong guess uses the code up as well.
  post("Guess", "0", "0000");
  EXPECT_FALSE(send());
  EXPECT_EQ(page.session().Get("GetCode").toText(), "");
  // Letter case counts.
  post("Cased", "0", "abcd");
  page.session().Set("GetCode", "ABCD");
  EXPECT_FALSE(send());
  // No code in the session and none typed never match.
  post("Empty", "0", "");
  page.session().Set("GetCode", "");
  EXPECT_FALSE(send());
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16 WHERE txtTitle IN ('Replayed','Guess','Cased','Empty')"), "0");
}

TEST_F(GuestPostTest, ModerationFollowsThePostingPagesBoard) {
  // BoardContent '1' on guestbook 16 turns on moderation.
  exec("UPDATE Board SET BoardContent='1' WHERE BoardId='16'");
  post("Needs approval", "G1");
  const auto answer = send();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer,
            "<BR><BR>留言成功!您发表的留言需要管理员审核通过后才能显示<BR><a "
            "href='?GuestBoardId=601&GuestId=G1'>点击这里返回</a>");
  // A waiting message returns a text with a back link instead of redirecting.
  EXPECT_FALSE(page.response().redirect());
  EXPECT_EQ(value("SELECT IsDisplay FROM GuestList16 WHERE txtTitle='Needs approval'"), "1");
  // Waiting: neither in the list nor in its thread, though the parent counts it.
  EXPECT_EQ(value("SELECT reNum FROM GuestList16 WHERE GuestId='G1'"), "3");
  page.request() = {};
  page.request().addQuery("GuestId", "G1");
  EXPECT_EQ(thread().find("Needs approval"), std::string::npos);

  // A form naming another guestbook, one that does not moderate, is moderated all the same.
  board("40", "GuestInfo", "留言二");
  // The stored row goes to GuestList40, yet it waits for approval because the posting page's board
  // 16 moderates.
  post("Around moderation", "0", "4711", {{"withBoard", "40"}});
  ASSERT_TRUE(send());
  EXPECT_EQ(value("SELECT IsDisplay FROM GuestList40 WHERE txtTitle='Around moderation'"), "1");
}

TEST_F(GuestPostTest, ThePostedBoardMustBeAGuestbook) {
  // A product module, a news board, an unknown id and values that are not plain digits all give
  // the no-guestbook text instead of ending the response, and nothing is stored.
  for (const char* posted : {"14", "13", "99", "16 --", "GuestList16 x"}) {
    post("Elsewhere", "0", "4711", {{"withBoard", posted}});
    EXPECT_EQ(send().value_or("ended"), "没有访客留言类型的栏目") << posted;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16 WHERE txtTitle='Elsewhere'"), "0");
}

TEST_F(GuestPostTest, APostFromAnotherPageGoesToTheFirstGuestbook) {
  // On a product page the message goes to the site's guestbook and the
  // browser back to the page it came from, if that page is on this site.
  struct Case {
    const char* backUrl;
    const char* redirect;
  } cases[] = {
      {"/14/ProsDetail.asp?ProId=P9", "/14/ProsDetail.asp?ProId=P9"},
      {"http://evil.example/", "/"},
      {"//evil.example/", "/"},
      {"/\\evil.example/", "/"},
      {"/\t/evil.example/", "/"},
      {"", "/"},
  };
  for (const auto& c : cases) {
    post("About the product", "0", "4711", {{"withBoard", "14"}, {"withProId", "P9"}, {"back_url", c.backUrl}});
    // The posting tag on the product page carries a selection string of its own; the message still
    // goes to guestbook 16, as the count below shows.
    auto t = guestTag("200792417463411");
    t->SiteBoardId = "14";
    t->SiteBoardType = "ProsInfo";
    ASSERT_TRUE(send(std::move(t))) << c.backUrl;
    // Only the site-relative path is kept. Other hosts, protocol-relative forms, a backslash, a
    // tab or an empty value send the browser to "/".
    EXPECT_EQ(page.response().redirect().value_or(""), c.redirect) << c.backUrl;
  }
  // One row is stored for each of the six cases, with oBoardId 16 and the product's withBoard and
  // withProId.
  EXPECT_EQ(value("SELECT COUNT(*) FROM GuestList16 WHERE txtTitle='About the product' AND oBoardId='16' AND "
                  "withBoard='14' AND withProId='P9'"),
            "6");
}

TEST_F(GuestPostTest, OnlyWebAddressesAreKeptAndTextComesBackEncoded) {
  struct Case {
    const char* posted;
    const char* stored;
  } cases[] = {
      {"http://a.example", "http://a.example"},
      {"HTTPS://b.example", "HTTPS://b.example"},
      {"javascript:alert(1)", ""},
      {"data:text/html,x", ""},
      {" http://lead.example", ""},
      {"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    post("Address " + std::to_string(++n), "0", "4711", {{"txtWebSiteUrl", c.posted}});
    ASSERT_TRUE(send()) << c.posted;
  }
  n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(value("SELECT txtWebSiteUrl FROM GuestList16 WHERE txtTitle='Address " + std::to_string(++n) + "'"),
              c.stored)
        << c.posted;
  }

  post("<script>alert('x')</script> -- ;", "0", "4711", {{"txtName", "\"Quote\""}});
  ASSERT_TRUE(send());
  page.request() = {};
  // Ids are generated, so the stored message is found by its author name.
  page.request().addQuery("GuestId", value("SELECT GuestId FROM GuestList16 WHERE txtName LIKE '%Quote%'"));
  storedTemplate("shown", "<!-- BEGIN ProsInfo_Content -->{txtTitle}|{txtName};<!-- END ProsInfo_Content -->");
  // Angle brackets and both kinds of quote come back as entities in the thread view.
  EXPECT_EQ(guestTag("", "shown")->c_GuestInfo_Content().toText(),
            "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt; -- ;|&quot;Quote&quot;;");
}

TEST_F(GuestPostTest, NewIdsNeverRepeatAfterARestart) {
  // Ids handed out before a restart may lie ahead of the clock: the new
  // process's first id would be one of them.
  Common_Class::SetIdClock([] { return Date::FromParts(1970, 1, 1, 8, 0, 10); });
  exec(
      "INSERT INTO GuestList16 (GuestId, pGuestId, txtTitle, IsDisplay) VALUES ('10','0','old',0),('11','0','old',0),"
      "('12','0','old',0);");
  post("After restart");
  ASSERT_TRUE(send());
  EXPECT_EQ(value("SELECT GuestId FROM GuestList16 WHERE txtTitle='After restart'"), "13");
  post("Next one");
  ASSERT_TRUE(send());
  EXPECT_EQ(value("SELECT GuestId FROM GuestList16 WHERE txtTitle='Next one'"), "14");
  // The real clock is restored so later tests get normal ids.
  Common_Class::SetIdClock(&Date::Now);
}

}  // namespace
