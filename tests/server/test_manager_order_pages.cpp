// The back office's orders over HTTP: every field by its label and its option's name, marked handled
// or not (one or several), deleted once confirmed, exported as CSV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/site_schema.h"
#include "host/core/variant.h"
#include "host/data/connection.h"
#include "tests/server/served_site.h"
#include "tests/support/http_probe.h"

namespace zefra {
namespace {

using testing::HttpGet;
using testing::PageText;

// An order form (board 6: a name, a product chosen from a list, a note) with three orders, the
// third handled already; the notes hold what a spreadsheet would mistake for a formula or a second cell.
class ManagerOrderPagesTest : public testing::LoggedInSite {
 protected:
  // The rows are written before LoggedInSite::SetUp runs, so the boards, fields and orders are
  // already in the database when the base fixture's setup starts.
  void SetUp() override {
    auto& db = *site.connection();
    // Board 5 is of another type; the tests use it as the board an order action or export must
    // refuse.
    db.ExecuteScript(
        "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES "
        "('5','在线留言','GuestInfo','0',5),('6','在线订购','OnlineOrd','0',6);");
    // Builds each board's tables for its type; the orders below go into OnlineOrdList6.
    CreateModuleTables(db, "5", "GuestInfo");
    CreateModuleTables(db, "6", "OnlineOrd");
    // The list field f2 keeps its options as "number~name" pairs joined by '$', so an order
    // holding '3' is shown with the third pair's name.
    db.ExecuteScript(
        "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, OnlineOrdType, "
        "OnlineOrdVal) VALUES ('f1','6',0,1,1,'姓名','TEXT',''),"
        "('f2','6',0,2,1,'产品','SELS','1~工业控制器$2~智能仪表$3~传感器'),('f3','6',0,3,1,'备注','TXTA','');");
    // One r_<field> column is added per field, which the insert below fills as r_f1, r_f2, r_f3.
    for (const char* field : {"f1", "f2", "f3"}) AddOrderFieldColumn(db, "6", field);
    // o2's note holds a comma, double quotes and a CRLF, o1's begins with '=', and o3 alone starts
    // handled; the export test checks how each comes out.
    db.ExecuteScript(
        "INSERT INTO OnlineOrdList6 (FreedId, FreedIP, oBoardId, FreedTime, r_f1, r_f2, r_f3, Handled) VALUES "
        "('o1','10.0.0.1','6','2026-05-01 09:00:00','张三','3','=HYPERLINK(\"http://x\")',0),"
        "('o2','10.0.0.2','6','2026-05-02 09:00:00','王五','1','要两台,\"急\"\r\n周一前',0),"
        "('o3','10.0.0.3','6','2026-05-03 09:00:00','李四','2','',1);");
    LoggedInSite::SetUp();
  }

  // A GET with this login's cookie, reduced to the page's text.
  std::string Get(const std::string& path) { return PageText(HttpGet(port, path, {cookie})); }
  // FreedId:Handled of every order, in id order.
  std::string States() {
    // Rows are taken in Id order, which is insertion order, not FreedId; once every order is gone,
    // Value reports the empty result as "(none)".
    return Value("SELECT group_concat(FreedId || ':' || Handled, ';') FROM (SELECT * FROM OnlineOrdList6 ORDER BY Id)");
  }
};

TEST_F(ManagerOrderPagesTest, AnOrderShowsEveryFieldByItsLabelAndTheChosenProductByItsName) {
  const std::string order = Get("/manager/order_view.asp?BoardId=6&FreedId=o1");
  // o1's product value '3' must come back as the third option's name, and its state and address as
  // labelled rows.
  for (const char* line : {"<tr><th>姓名</th><td>张三</td></tr>", "<tr><th>产品</th><td>传感器</td></tr>",
                           "<tr><th>状态</th><td>未处理</td></tr>", "<tr><th>来自地址</th><td>10.0.0.1</td></tr>"}) {
    EXPECT_NE(order.find(line), std::string::npos) << line << "\n" << order;
  }
  // Neither the view nor its labels may show the stored r_ column names.
  EXPECT_EQ(order.find("r_f"), std::string::npos) << "no column names";
  // The list header has the three field labels in order, then the state column.
  const std::string list = Get("/manager/orders.asp?BoardId=6");
  EXPECT_NE(list.find("<th>姓名</th><th>产品</th><th>备注</th><th>状态</th>"), std::string::npos) << list;
  EXPECT_NE(list.find("<td>张三</td><td>传感器</td>"), std::string::npos);
  // An empty note still takes its own empty cell, so later columns stay aligned under their
  // headers.
  EXPECT_NE(list.find("<td>李四</td><td>智能仪表</td><td></td><td>已处理</td>"), std::string::npos);
}

TEST_F(ManagerOrderPagesTest, OrdersAreMarkedHandledAndListedByState) {
  // A single mark answers with a redirect; the followed page names the order by its first field
  // and its submit time, written without zero padding.
  auto marked = Post("/manager/order_handled.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"Handled", "1"}});
  ASSERT_EQ(marked.status, 302) << PageText(marked);
  EXPECT_NE(Followed(marked).find("已将订单“张三（2026-5-1 9:00:00）”标记为已处理。"), std::string::npos)
      << Followed(marked);
  // Only o1 changed; o3 was already handled.
  EXPECT_EQ(States(), "o1:1;o2:0;o3:1");

  // State=0 lists only pending orders, so o1 (just marked) and o3 are left out.
  const std::string pending = Get("/manager/orders.asp?BoardId=6&State=0");
  EXPECT_NE(pending.find("王五"), std::string::npos);
  EXPECT_EQ(pending.find("张三"), std::string::npos);
  EXPECT_EQ(pending.find("李四"), std::string::npos);
  EXPECT_NE(pending.find("<option value=\"0\" selected>未处理</option>"), std::string::npos);
  // The export link carries the same State filter, with '&' written as &amp; inside the page.
  EXPECT_NE(pending.find("/manager/orders_csv.asp?BoardId=6&amp;State=0"), std::string::npos) << "the export follows";
  const std::string handled = Get("/manager/orders.asp?BoardId=6&State=1");
  EXPECT_NE(handled.find("张三"), std::string::npos);
  EXPECT_NE(handled.find("李四"), std::string::npos);
  EXPECT_EQ(handled.find("王五"), std::string::npos);
  // Each checkbox sits outside the bulk form and joins it through form="bulk".
  EXPECT_NE(handled.find("name=\"FreedId\" value=\"o3\" form=\"bulk\""), std::string::npos) << handled;

  // Checked boxes are posted as one field named once per box; the list comes back as it was.
  auto back = Post("/manager/order_bulk.asp",
                   {{"BoardId", "6"}, {"State", "1"}, {"FreedId", "o1"}, {"FreedId", "o3"}, {"Action", "pending"}});
  // The redirect goes back to the same board and filter, with a done= parameter added.
  ASSERT_EQ(back.status, 302);
  EXPECT_EQ(back.header("location").rfind("/manager/orders.asp?BoardId=6&State=1&done=", 0), 0u);
  // Both orders went back to pending in one request.
  EXPECT_EQ(States(), "o1:0;o2:0;o3:0");
  EXPECT_NE(Followed(back).find("已将2份订单：“张三（2026-5-1 9:00:00）”、“李四（2026-5-3 9:00:00）”标记为未处理。"),
            std::string::npos);

  // A wrong state, an unknown or forged id, another board, no box, no action, no token, a GET: nothing changes.
  const std::vector<std::pair<std::string, FormFields>> refused = {
      {"/manager/order_handled.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"Handled", "2"}}},
      {"/manager/order_handled.asp", {{"BoardId", "6"}, {"FreedId", "o1' OR '1'='1"}, {"Handled", "1"}}},
      {"/manager/order_handled.asp", {{"BoardId", "5"}, {"FreedId", "o1"}, {"Handled", "1"}}},
      {"/manager/order_bulk.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"FreedId", "nope"}, {"Action", "handled"}}},
      {"/manager/order_bulk.asp", {{"BoardId", "6"}, {"Action", "handled"}}},
      {"/manager/order_bulk.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"Action", "drop"}}},
  };
  // Each refused post must answer 400 or 404; fields[1].second is logged because it is the field
  // that differs in most cases.
  for (const auto& [path, fields] : refused) {
    const int status = Post(path, fields).status;
    EXPECT_TRUE(status == 400 || status == 404) << path << " " << fields[1].second << ": " << status;
  }
  // A third argument of false leaves out the form token, so the login cookie alone gets 403.
  EXPECT_EQ(Post("/manager/order_handled.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"Handled", "1"}}, false).status,
            403);
  // A changing action asked for by GET gets 405, even with a valid cookie.
  EXPECT_EQ(HttpGet(port, "/manager/order_handled.asp?BoardId=6&FreedId=o1&Handled=1", {cookie}).status, 405);
  // None of the refused requests changed a state.
  EXPECT_EQ(States(), "o1:0;o2:0;o3:0");
}

TEST_F(ManagerOrderPagesTest, DeletingAsksFirstAndSaysWhatWasDeleted) {
  // Without Confirmed the post answers 200 with a question page instead of deleting.
  auto asked = Post("/manager/order_delete.asp", {{"BoardId", "6"}, {"FreedId", "o1"}});
  ASSERT_EQ(asked.status, 200);
  const std::string question = PageText(asked);
  EXPECT_NE(question.find("确定删除订单“张三（2026-5-1 9:00:00）”吗？"), std::string::npos) << question;
  EXPECT_NE(question.find("<form class=\"box\" method=\"post\" action=\"/manager/order_delete.asp\">"),
            std::string::npos);
  // The question page reposts the same order id as a hidden field.
  EXPECT_NE(question.find("<input type=\"hidden\" name=\"FreedId\" value=\"o1\">"), std::string::npos);
  EXPECT_EQ(States(), "o1:0;o2:0;o3:1") << "nothing goes before the answer";

  // The same form with Confirmed=1 deletes and redirects to a page naming the order.
  auto deleted = Post("/manager/order_delete.asp", {{"BoardId", "6"}, {"FreedId", "o1"}, {"Confirmed", "1"}});
  ASSERT_EQ(deleted.status, 302);
  EXPECT_NE(Followed(deleted).find("已删除订单：“张三（2026-5-1 9:00:00）”。"), std::string::npos);
  EXPECT_EQ(States(), "o2:0;o3:1");

  // The bulk action also takes the ids as one comma-separated value with a space, "o2, o3", and
  // asks first in the same way.
  auto several = Post("/manager/order_bulk.asp", {{"BoardId", "6"}, {"FreedId", "o2, o3"}, {"Action", "delete"}});
  ASSERT_EQ(several.status, 200);
  EXPECT_NE(PageText(several).find("确定删除2份订单：“王五（2026-5-2 9:00:00）”、“李四（2026-5-3 9:00:00）”吗？"),
            std::string::npos);
  auto gone = Post("/manager/order_bulk.asp",
                   {{"BoardId", "6"}, {"FreedId", "o2, o3"}, {"Action", "delete"}, {"Confirmed", "1"}});
  ASSERT_EQ(gone.status, 302);
  EXPECT_NE(Followed(gone).find("已删除2份订单：“王五（2026-5-2 9:00:00）”、“李四（2026-5-3 9:00:00）”。"),
            std::string::npos);
  // No orders are left, so States reports "(none)".
  EXPECT_EQ(States(), "(none)");
}

TEST_F(ManagerOrderPagesTest, TheCsvExportHoldsTheListedOrdersByLabelQuotedAndGuarded) {
  // Without the cookie the export redirects to the login like any back-office page.
  EXPECT_EQ(HttpGet(port, "/manager/orders_csv.asp?BoardId=6").status, 302) << "behind the login";
  const auto all = HttpGet(port, "/manager/orders_csv.asp?BoardId=6", {cookie});
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.header("content-type"), "text/csv; charset=utf-8");
  // Builds the expected file-name date: the ISO date's first ten characters, then the hyphen at
  // index 4 is erased and, the string now one shorter, the second hyphen at index 6, giving
  // YYYYMMDD.
  std::string day = FormatDateIso(Date::Now()).substr(0, 10);
  day.erase(4, 1).erase(6, 1);
  EXPECT_EQ(all.header("content-disposition").rfind("attachment; filename=\"orders-" + day + ".csv\"", 0), 0u)
      << all.header("content-disposition");
  // The body opens with the UTF-8 byte order mark, lists o3, o2, o1 with CRLF line ends, and shows
  // products by name; o2's note is quoted with its quotes doubled and its CRLF kept inside, and
  // o1's gains a leading apostrophe and is quoted for its quotes.
  EXPECT_EQ(all.body,
            "\xEF\xBB\xBF"
            "提交时间,来自地址,状态,姓名,产品,备注\r\n"
            "2026-05-03 09:00:00,10.0.0.3,已处理,李四,智能仪表,\r\n"
            "2026-05-02 09:00:00,10.0.0.2,未处理,王五,工业控制器,\"要两台,\"\"急\"\"\r\n周一前\"\r\n"
            "2026-05-01 09:00:00,10.0.0.1,未处理,张三,传感器,\"'=HYPERLINK(\"\"http://x\"\")\"\r\n");
  // The State filter narrows the export as it does the list: only o3.
  const auto handled = HttpGet(port, "/manager/orders_csv.asp?BoardId=6&State=1", {cookie});
  EXPECT_EQ(handled.body,
            "\xEF\xBB\xBF"
            "提交时间,来自地址,状态,姓名,产品,备注\r\n"
            "2026-05-03 09:00:00,10.0.0.3,已处理,李四,智能仪表,\r\n");
  // Board 5 is not an order board, so there is nothing to export.
  EXPECT_EQ(HttpGet(port, "/manager/orders_csv.asp?BoardId=5", {cookie}).status, 404);
  // Exporting changes no order.
  EXPECT_EQ(States(), "o1:0;o2:0;o3:1");
}

}  // namespace
}  // namespace zefra
