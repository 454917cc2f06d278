/*
 * Tests for the order form, questionnaire and shopping cart tags, each with its own ModuleSite
 * fixture. OrderFormTest seeds form 17 with fields of several control kinds and adds a submission
 * column per field. Tests then either render the form or, through submit, fill the shared request
 * with a post and render again to store and answer it. QuestionnaireTest seeds questions with
 * answers and renders c_QuestionNaire by question id. CartTest seeds products and the
 * application's shop settings, and fills the session cart before rendering c_ShoppingCart.
 */
#include <gtest/gtest.h>

#include "common/site_schema.h"
#include "host/core/error.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// The default markup of these tags is joined with CRLF, so expected text uses this constant.
constexpr const char* kCrLf = "\r\n";

// Order form 17 with a field of every control kind over three display rows
// (one row number with a fraction, one not a number), a field out of use,
// and a second form 18 that has no fields. One caption holds quotes.
struct OrderFormTest : ::testing::Test, ModuleSite {
  OrderFormTest() {
    board("17", "OnlineOrd", "在线订单");
    board("18", "OnlineOrd", "空表单");
    // Traced against the expected form: IsUse 0 marks a field in use (807 with 1 never appears),
    // disProRanked picks the display row and ProRanked the place in it. OnlineOrdVal holds
    // value~label pairs split by $, checkType 1 and 5 become the Require and Email checks, and
    // isNameTr '1' puts the caption above the control.
    exec(
        "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, isNameTr, "
        "TitTdLength, OrdLength, OnlineOrdType, OnlineOrdVal, checkType, errInfo) VALUES "
        "('801','17',0,1,1,'姓名','0','80','120','TEXT','','1','必填'),"
        "('802','17',0,1,2,'邮件 \"E\"','1','30%','200','TXTA','默认','5','邮件有误'),"
        "('803','17',0,2,1,'产品','0','80','120','SELS','1~A$2~B','1','x'),"
        "('804','17',0,3,1,'颜色','0','80','120','SELR','x~X$y~Y','3','y'),"
        "('805','17',0,3.9,2,'选项','0','80','120','SELC','a~A$b~B','',''),"
        "('806','17',0,'abc',1,'单项','0','80','120','SELS','1~only','',''),"
        "('807','17',1,1,3,'停用','0','80','120','TEXT','','','');");
    // Gives the submission table OnlineOrdList17 a column for each field, r_801 to r_807, which
    // StoresASubmissionOnce reads back.
    for (const char* field : {"801", "802", "803", "804", "805", "806", "807"}) {
      AddOrderFieldColumn(*site.connection(), "17", field);
    }
    page.session().Set("SiteBoardId", "17");
  }

  std::unique_ptr<WebFunction> orderTag() {
    auto t = tag();
    t->SiteBoardId = "17";
    t->SiteBoardType = "OnlineOrd";
    return t;
  }

  // With `filled`, the two fields the checks ask for (801 any value, 802 an address) hold one.
  void submit(const std::string& form, bool filled = true) {
    page.request() = {};
    // The sType query value marks the request as a form post. AnswersAfterASubmission shows the
    // session's page_sType can do the same.
    page.request().addQuery("sType", "ov_frm_ord_post");
    page.request().addForm("oBoardId", form);
    // This address is what the stored submission records as FreedIP.
    page.request().setServerVariable("REMOTE_ADDR", "10.0.0.5");
    if (filled) fillChecked();
  }
  void fillChecked() {
    page.request().addForm("r_801", "张三");
    page.request().addForm("r_802", "zhang@example.cn");
  }
};

TEST_F(OrderFormTest, FormWithEveryControlKind) {
  auto t = orderTag();
  // Check type "1" loads validator.js and adds Validator.Validate(this) to the form. After
  // rendering, the tag's ProsInfoContent names the form it drew.
  t->OrdCheckType = "1";
  const std::string rowBreak =
      "</td></tr></table></td></tr><tr><td><table width='100%' border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>";
  const std::string expected =
      std::string("<table class=\"OnlineOrdTab\" width=\"\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">") +
      "<script language=\"javascript\" src=\"/include/validator.js\"></script>" + kCrLf +
      "<form name=\"ov_frm_ord_post\" action=\"/17/?sType=ov_frm_ord_post\" method=\"post\"   "
      "onSubmit=\"return Validator.Validate(this)\">" +
      kCrLf + "<tr><td><table width='100%' border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>" +
      // Row 1: a text box with the required check, then beside it a text area labelled above.
      // Each control is named by its caption (as attribute text), each box by its caption and label.
      "<td style=\"width:80px;\">姓名</td><td><input type=text Name=\"r_801\" aria-label=\"姓名\"  "
      "dataType=\"Require\" msg=\"必填\" style=\"width:120px;\" value=\"\">" +
      "</td><td style=\"width:30%;\">邮件 \"E\"<BR><textarea Name=\"r_802\" aria-label=\"邮件 &quot;E&quot;\"  "
      "dataType=\"Email\" msg=\"邮件有误\" style=\"width:200px; height:100px;\">默认</textarea>" +
      // Row 2: a list, never with check attributes.
      rowBreak +
      "<td style=\"width:80px;\">产品</td><td><Select Name=\"r_803\" aria-label=\"产品\" style=\"width:120px;\">" +
      kCrLf + "<option value=\"1\">A</option>" + kCrLf + "<option value=\"2\">B</option>" + kCrLf + "</select>" +
      // Row 3 (3.9 counts as 3, "abc" as 1): radio buttons, check boxes, and a list of one option shows no control.
      rowBreak +
      "<td style=\"width:80px;\">颜色</td><td><input type=radio name=\"r_804\" aria-label=\"颜色：X\" value=\"x\">X" +
      kCrLf + "<input type=radio name=\"r_804\" aria-label=\"颜色：Y\" value=\"y\">Y" + kCrLf +
      "</td><td style=\"width:80px;\">选项</td><td>" +
      "<input type=checkbox name=\"r_805\" aria-label=\"选项：A\" value=\"a\">A" + kCrLf +
      "<input type=checkbox name=\"r_805\" aria-label=\"选项：B\" value=\"b\">B" + kCrLf +
      "</td><td style=\"width:80px;\">单项</td><td>" +
      "</td></tr></table></td></tr><tr><td align='center'><input type=\"submit\" name=\"submit\" value=\"确定\" "
      "/>&nbsp;&nbsp;<input type=\"reset\" name=\"reset\" value=\"重填\" /><input type=\"hidden\" name=\"oBoardId\" "
      "value=\"17\" /></td></tr></form></table>";
  EXPECT_EQ(t->c_OnlineOrd().toText(), expected);
  EXPECT_EQ(t->ProsInfoContent.toText(), "17");
}

// Types 2 and 3 pass their number to Validate. An empty type and an unknown one, 9, add no
// onSubmit at all.
TEST_F(OrderFormTest, SubmitChecksAndChosenForm) {
  struct Case {
    const char* checkType;
    const char* attribute;
  } cases[] = {{"2", "  onSubmit=\"return Validator.Validate(this,2)\""},
               {"3", "  onSubmit=\"return Validator.Validate(this,3)\""},
               {"", ""},
               {"9", ""}};
  for (const auto& c : cases) {
    auto t = orderTag();
    t->OrdCheckType = c.checkType;
    EXPECT_NE(t->c_OnlineOrd().toText().find(std::string("method=\"post\" ") + c.attribute + ">"), std::string::npos)
        << c.checkType;
  }
  // A form named by the tag; one without fields is an empty table.
  auto other = orderTag();
  other->ProsInfoContent = "18";
  other->ProsInfoWidth = "500";
  const std::string empty = other->c_OnlineOrd().toText();
  EXPECT_NE(empty.find("width=\"500\""), std::string::npos);
  EXPECT_NE(empty.find("<tr></td></tr></table>"), std::string::npos);
  EXPECT_NE(empty.find("value=\"18\""), std::string::npos);
}

TEST_F(OrderFormTest, StoresASubmissionOnce) {
  // Starts a post without the standard values, so this test controls every field itself.
  submit("17", false);
  page.request().addForm("r_801", "line 1\r\n'quoted' -- ; <b>");
  page.request().addForm("r_802", "zhang@example.cn");
  page.request().addForm("r_805", "a");
  page.request().addForm("r_805", "b");
  page.request().addForm("r_807", "not in use");
  // The text is stored as sent, CRLF, quotes and markup included. The two checkbox values are
  // joined as "a, b", the unused field 807 stays empty, and so do the unsent 803 and 804.
  EXPECT_EQ(orderTag()->c_OnlineOrd().toText(), "提交成功!");
  auto rs = site.connection()->Execute(
      "SELECT r_801, r_802, r_803, r_804, r_805, r_807, FreedIP, oBoardId, FreedId, FreedTime FROM OnlineOrdList17");
  ASSERT_FALSE(rs->EOF_());
  const char* expected[] = {"line 1\r\n'quoted' -- ; <b>", "zhang@example.cn", "", "", "a, b", "", "10.0.0.5", "17"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rs->Field(i).toText(), expected[i]) << rs->FieldName(i);
  EXPECT_GT(rs->Field("FreedId").toInteger(), 0);
  EXPECT_FALSE(rs->Field("FreedTime").toText().empty());
  // A single row: the post is stored exactly once.
  rs->MoveNext();
  EXPECT_TRUE(rs->EOF_());
}

// An empty ReturnPage gives the default answer. A stored template key gives that template's text,
// and a path gives a script that sends the browser there.
TEST_F(OrderFormTest, AnswersAfterASubmission) {
  storedTemplate("ReturnPage", "<p>谢谢您的订单</p>");
  struct Case {
    const char* returnPage;
    const char* answer;
  } cases[] = {{"", "提交成功!"},
               {"ReturnPage", "<p>谢谢您的订单</p>"},
               {"/thanks.html", "<script language='javascript'>location.href='/thanks.html'</script>"}};
  for (const auto& c : cases) {
    submit("17");
    auto t = orderTag();
    t->ReturnPage = c.returnPage;
    EXPECT_EQ(t->c_OnlineOrd().toText(), c.answer) << c.returnPage;
  }
  // Three submissions produced three distinct FreedId values.
  EXPECT_EQ(value("SELECT COUNT(DISTINCT FreedId) FROM OnlineOrdList17"), "3");
  // The session's post marker counts when the address has none.
  page.request() = {};
  page.request().addForm("oBoardId", "17");
  fillChecked();
  page.session().Set("page_sType", "ov_frm_ord_post");
  EXPECT_EQ(orderTag()->c_OnlineOrd().toText(), "提交成功!");
  EXPECT_EQ(value("SELECT COUNT(*) FROM OnlineOrdList17"), "4");
}

// Form 18 has no fields, "99" and "" name no form, "Board" is a table name, and the rest are not
// plain ids. Each post throws Error, and afterwards no submission table has a row and Board still
// holds its two boards.
TEST_F(OrderFormTest, ThePostedFormMustBeAnOrderForm) {
  // Form 18 has no fields, "Board" is a table, the others no ids.
  for (const char* form : {"18", "99", "", "Board", "17 --", "17;DROP TABLE Board", "../17"}) {
    submit(form);
    EXPECT_THROW(orderTag()->c_OnlineOrd(), Error) << form;
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM OnlineOrdList17"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM OnlineOrdList18"), "0");
  EXPECT_EQ(value("SELECT COUNT(*) FROM Board"), "2");
}

// ---- Questionnaire

struct QuestionnaireTest : ::testing::Test, ModuleSite {
  // Q1 is type '1' (check boxes) and Q2 type '0' (radio buttons). Q1's answers are inserted out of
  // paixu order, and Q3 has no answers.
  QuestionnaireTest() {
    exec(
        "INSERT INTO Controls_QuestionNaire (QuestionId, Title, qType) VALUES "
        "('Q1','您满意吗','1'),('Q2','选一项','0'),"
        "('Q3','没有答案','1');"
        "INSERT INTO Controls_QuestionNaire_Detail (QuestionId, qDetailId, qContent, paixu) VALUES "
        "('Q1','d2','一般',2),('Q1','d1','满意',1),('Q2','e1','是',1);");
  }

  std::string render(const char* question) {
    auto t = tag();
    t->QuestionId = question;
    return t->c_QuestionNaire().toText();
  }
};

// d1 (paixu 1) comes before d2 (paixu 2) although d2 was inserted first.
TEST_F(QuestionnaireTest, CheckBoxesInAnswerOrder) {
  auto answer = [](const char* id, const char* text) {
    return std::string("<input type='checkbox' class='input_radio' id='id_") + id + "' name='qContent' value='" + id +
           "' /><label for='id_" + id + "'>" + text + "</label><br />";
  };
  EXPECT_EQ(render("Q1"),
            "<div id='frmvote_Q1'><table width='100%'border='0' cellspacing='0' cellpadding='0'><tr height=30 "
            "valign=middle><td align=left>&nbsp;您满意吗</td></tr><tr><td height='75%' valign='top' "
            "style='line-height:18px;'>" +
                answer("d1", "满意") + answer("d2", "一般") +
                "</td></tr><tr><td><table width='100%'border='0' cellspacing='0' cellpadding='0'><tr height=30 "
                "valign=middle><td width='42%' align='right' valign='bottom'><input name='imageField' type='button'  "
                "width='53' height='19' value='提交' onClick=\"return "
                "tivraVoteOpenWin(1,'/main/QuestionNaire.asp','Q1');\" /></td><td width='35%' align='right' "
                "valign='bottom'><input name='imageField' type='button'  width='53' height='19' "
                "value='查看'onClick=\"return tivraVoteOpenWin(0,'/main/QuestionNaire.asp','Q1');\" /></td><td "
                "width='23%'>&nbsp;</td></tr></table></td></tr></table></div>");
}

TEST_F(QuestionnaireTest, RadioButtonsAndMissingSettings) {
  EXPECT_NE(render("Q2").find("<input type='radio' class='input_radio' id='id_e1' name='qContent' value='e1' />"),
            std::string::npos);
  // A question without answers, an unknown id and an id carrying quotes all give the same
  // settings-error text.
  EXPECT_EQ(render("Q3"), "标签设置有误");
  EXPECT_EQ(render("Q9"), "标签设置有误");
  EXPECT_EQ(render("Q1' OR '1'='1"), "标签设置有误");
}

// ---- Shopping cart

struct CartTest : ::testing::Test, ModuleSite {
  CartTest() {
    board("14", "ProsInfo", "产品展示");
    exec(
        "INSERT INTO ProList14 (ProId, ProName, ParametersVal) VALUES ('P1','Alpha',1234.5),('P2','Beta',10),"
        "('P3','Gamma',99);");
    // The cart prices products from board 14, and the site id 1001 appears in the order and
    // checkout links that Ending builds.
    page.application().Set("(\"SysInfo\")(\"ShopBoardId\")", "14");
    page.application().Set("(\"SysInfo\")(\"SiteModId\")", "1001");
  }

  std::string render(const char* style = "", const char* viewMyCart = "") {
    auto t = tag();
    t->CartStyle = style;
    t->ViewMyCart = viewMyCart;
    return t->c_ShoppingCart().toText();
  }

  // The closing part of every cart. `orderLink` adds the order-list link, which the detailed view
  // requested with ViewMyCart "1" shows.
  static std::string Ending(bool orderLink = false) {
    return std::string(kCrLf) + "</table><table border=\"0\" cellpadding=\"10\" cellspacing=\"0\" width=\"100%\">" +
           kCrLf + "<tr><td align='center' style='border-top:1px solid #666666'>" +
           (orderLink ? "<a href='/main/1001/page/user/OrderList.asp'>查看我的订单</a>&nbsp;" : "") +
           "<a href='/main/1001/page/user/ShoppingPay.asp'>去收银台</a></td>" + kCrLf + "</tr></table>" + kCrLf;
  }
};

constexpr const char* kCartStart =
    "<table width=\"100%\" border=\"0\" align=\"center\" cellpadding=\"5\" cellspacing=\"0\">\r\n";

// P1 appears twice in the cart but is listed once: 2 × 1234.50 = 2,469.00. P2's quantity "many" is
// not a number and counts as 0.
TEST_F(CartTest, DetailedList) {
  page.session().Set("ShoppingCart", "P1,P2,P1");
  page.session().Set("ShoppingCart_P1", "2");
  page.session().Set("ShoppingCart_P2", "many");
  EXPECT_EQ(render("", "1"),
            std::string(kCartStart) +
                "<tr><td colspan='3' style='border-bottom:1px solid #666666'>您已经加入购物车的商品</td></tr>" + kCrLf +
                "<tr><td style='border-bottom:1px solid #DDDDDD'><strong>商品名</strong></td><td "
                "style='border-bottom:1px solid #DDDDDD'><strong>数量</strong></td><td style='border-bottom:1px "
                "solid #DDDDDD'><strong>金额</strong></td></tr>" +
                kCrLf + "<tr><td>Alpha</td><td>2</td><td>￥2,469.00</td></tr>" + kCrLf +
                "<tr><td>Beta</td><td>0</td><td>￥0.00</td></tr>" + kCrLf +
                "</table><table border=\"0\" cellpadding=\"0\" cellspacing=\"5\" width=\"100%\">" + kCrLf +
                "<tr><td style=\"height: 17px\">金额合计：<span class=\"style1\">￥2,469.00</span>元</td></tr>" +
                Ending(true));
}

TEST_F(CartTest, SummaryLineAndEmptyCart) {
  // The total is priced once per product: 1 × 1234.50 + 1000 × 99 = 100,234.50, while the count is
  // 3, one per cart entry.
  page.session().Set("ShoppingCart", "P1,P3,P1");
  page.session().Set("ShoppingCart_P1", "1");
  page.session().Set("ShoppingCart_P3", "1000");
  // P1 is listed twice: counted twice, priced once.
  EXPECT_EQ(render("1"), std::string(kCartStart) +
                             "<tr><td style=\"height: 17px\">您一共选择了3个商品，总计金额￥100,234.50元</td></tr>" +
                             Ending());
  // An empty cart gives a count of 0 and a total of 0.00. The list style then shows only its
  // heading and the zero total.
  page.session().Set("ShoppingCart", "");
  EXPECT_EQ(render("1"), std::string(kCartStart) +
                             "<tr><td style=\"height: 17px\">您一共选择了0个商品，总计金额￥0.00元</td></tr>" +
                             Ending());
  EXPECT_EQ(render(""),
            std::string(kCartStart) +
                "<tr><td colspan='3' style='border-bottom:1px solid #666666'>您已经加入购物车的商品</td></tr>" + kCrLf +
                "</table><table border=\"0\" cellpadding=\"0\" cellspacing=\"5\" width=\"100%\">" + kCrLf +
                "<tr><td style=\"height: 17px\">金额合计：<span class=\"style1\">￥0.00</span>元</td></tr>" + Ending());
}

TEST_F(CartTest, ShopBoardAndProductIdsAreChecked) {
  // The middle entry is not a plain id and adds no money: 1234.50 + 99.00 = 1,333.50, though the
  // count of 3 still includes it.
  page.session().Set("ShoppingCart", "P1,P2' OR '1'='1,P3");
  page.session().Set("ShoppingCart_P1", "1");
  page.session().Set("ShoppingCart_P3", "1");
  // Ids of another form are left out; the others still count.
  EXPECT_NE(render("1").find("您一共选择了3个商品，总计金额￥1,333.50元"), std::string::npos);
  // A shop board that is no product module, or no id, lists nothing.
  for (const char* shop : {"99", "14 --", "14 Where 1=1 Or 1", ""}) {
    // A board that is not a product module, a value that is not a plain id, and an empty value
    // each give a total of 0.00.
    page.application().Set("(\"SysInfo\")(\"ShopBoardId\")", shop);
    EXPECT_NE(render("1").find("总计金额￥0.00元"), std::string::npos) << shop;
  }
}

}  // namespace
