#include "server/back_office/manager_visitor_pages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/board_kinds.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/text.h"
#include "server/http/request_decoding.h"
#include "template/vex_template.h"

namespace zefra::server {
namespace {

constexpr const char* kGuestbookAddress = "/manager/guestbook.asp";
constexpr const char* kOrdersAddress = "/manager/orders.asp";
constexpr const char* kReplyName = "管理员";

// A board of the kind the page shows, with its record table.
struct ChosenBoard {
  std::string id;
  std::string table;
  std::vector<ManagerPages::Option> boards;  // every board of the kind, for the chooser
};

// The board "BoardId" names among the boards of `kind` (the first one when it names none of them);
// nothing when the site has no such board with its table.
std::optional<ChosenBoard> ChooseBoard(ManagerPages::Call& call, const BoardKind& kind) {
  host::Recordset rs;
  rs.Open("SELECT BoardId, BoardName FROM Board WHERE BoardType = " + host::QuoteSqlText(kind.type) +
              " ORDER BY ProRanked, BoardId",
          call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  ChosenBoard chosen;
  for (; !rs.EOF_(); rs.MoveNext()) {
    const std::string id = rs.Field("BoardId").toText();
    if (IsModuleId(id)) chosen.boards.push_back({id, rs.Field("BoardName").toText()});
  }
  if (chosen.boards.empty()) return std::nullopt;
  const std::string wanted = call.request.Item("BoardId");
  const auto found = std::find_if(chosen.boards.begin(), chosen.boards.end(),
                                  [&](const ManagerPages::Option& board) { return board.value == wanted; });
  chosen.id = found == chosen.boards.end() ? chosen.boards.front().value : found->value;
  chosen.table = std::string(kind.recordTable) + chosen.id;
  if (!call.connection->HasTable(chosen.table)) return std::nullopt;
  return chosen;
}

// The page number asked for, kept within 1 .. the last page of `total` rows.
long long PageNumber(ManagerPages::Call& call, long long total) {
  const std::string asked = call.request.Item("page");
  long long page = text::IsDigits(asked) && asked.size() < 10 ? std::stoll(asked) : 1;
  const long long last = std::max(1LL, (total + ManagerVisitorPages::kPerPage - 1) / ManagerVisitorPages::kPerPage);
  return std::clamp(page, 1LL, last);
}

// "上一页 第 n / m 页，共 t 条 下一页", the links on `address` (which has its own query).
std::string PageBar(const std::string& address, long long page, long long total) {
  const long long last = std::max(1LL, (total + ManagerVisitorPages::kPerPage - 1) / ManagerVisitorPages::kPerPage);
  std::string bar = "<p class=\"pages\">";
  if (page > 1) bar += "<a href=\"" + address + "&amp;page=" + std::to_string(page - 1) + "\">上一页</a> ";
  bar += "第 " + std::to_string(page) + " / " + std::to_string(last) + " 页，共 " + std::to_string(total) + " 条";
  if (page < last) bar += " <a href=\"" + address + "&amp;page=" + std::to_string(page + 1) + "\">下一页</a>";
  return bar + "</p>";
}

std::string Offset(long long page) { return std::to_string((page - 1) * ManagerVisitorPages::kPerPage); }

// A stored message body: escaped again for the page, its stored line breaks kept.
std::string BodyHtml(const std::string& stored) {
  std::string html = ManagerPages::Escape(stored);
  for (const char* mark : {"&lt;BR&gt;", "&lt;br&gt;", "&lt;Br&gt;", "&lt;bR&gt;"}) {
    html = Common_Class::ReplaceText(std::move(html), mark, "<br>");
  }
  return html;
}

// The message a form names, in the guestbook it names; shows a notice and gives nothing when there is none.
std::optional<ChosenBoard> PostedMessage(ManagerPages& pages, ManagerPages::Call& call, const std::string& id) {
  auto board = ChooseBoard(call, BoardKinds::kGuestbook);
  if (!board || board->id != call.request.Form("BoardId") ||
      !call.connection->QueryValue("SELECT 1 FROM " + board->table + " WHERE GuestId = ?", {id})) {
    call.status = 404;
    pages.ShowNotice(call, "留言管理", "没有这条留言。", true, kGuestbookAddress);
    return std::nullopt;
  }
  return board;
}

void BackToGuestbook(ManagerPages::Call& call, const ChosenBoard& board) {
  std::string address = std::string(kGuestbookAddress) + "?BoardId=" + board.id;
  const std::string page = call.request.Form("page");
  if (text::IsDigits(page) && page.size() < 10) address += "&page=" + page;
  ManagerPages::Done(call, address);
}

}  // namespace

void ManagerVisitorPages::Guestbook(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ChooseBoard(call, BoardKinds::kGuestbook);
  if (!board) return pages.ShowNotice(call, "留言管理", "网站还没有留言栏目。", false, "/manager/index.asp");
  auto& connection = *call.connection;
  const long long total = connection.QueryValue("SELECT COUNT(*) FROM " + board->table)->toInteger();
  const long long page = PageNumber(call, total);
  host::Recordset rs;
  rs.Open("SELECT GuestId, pGuestId, txtName, txtTitle, txtBody, GuestDate, IsDisplay, reNum FROM " + board->table +
              " ORDER BY GuestDate DESC, Id DESC LIMIT " + std::to_string(kPerPage) + " OFFSET " + Offset(page),
          call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  pages.Show(call, "留言管理", "guestbook", [&](vexTemplate& view) {
    ManagerPages::FillOptions(view, "board", board->boards, board->id);
    ManagerPages::SetText(view, "BoardId", board->id);
    view.set_var("Page", std::to_string(page));
    view.set_block("content", "message", "messages");
    view.set_var("messages", "");
    for (; !rs.EOF_(); rs.MoveNext()) {
      const bool shown = rs.Field("IsDisplay").toInteger() == 0;
      const bool reply = rs.Field("pGuestId").toText() != "0";
      ManagerPages::SetText(view, "GuestId", rs.Field("GuestId").toText());
      ManagerPages::SetText(view, "txtName", rs.Field("txtName").toText());
      ManagerPages::SetText(view, "txtTitle", (reply ? "└ " : "") + rs.Field("txtTitle").toText());
      ManagerPages::SetText(view, "GuestDate", rs.Field("GuestDate").toText());
      view.set_var("txtBody", BodyHtml(rs.Field("txtBody").toText()));
      view.set_var("GuestState", shown ? "显示" : "待审核");
      view.set_var("DisplayTo", shown ? "1" : "0");
      view.set_var("DisplayAction", shown ? "隐藏" : "通过审核");
      view.set_var("ReplyShown", reply ? "hidden" : "");
      view.parse("messages", "message", true);
    }
    view.set_var("PageBar", PageBar(std::string(kGuestbookAddress) + "?BoardId=" + board->id, page, total));
  });
}

void ManagerVisitorPages::GuestDisplay(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string id = call.request.Form("GuestId");
  const std::string state = call.request.Form("IsDisplay");
  if (state != "0" && state != "1") {
    call.status = 400;
    return pages.ShowNotice(call, "留言管理", "请选择显示或隐藏。", true, kGuestbookAddress);
  }
  const auto board = PostedMessage(pages, call, id);
  if (!board) return;
  call.connection->Run("UPDATE " + board->table + " SET IsDisplay = ? WHERE GuestId = ?", {std::stoi(state), id});
  BackToGuestbook(call, *board);
}

void ManagerVisitorPages::GuestReply(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string id = call.request.Form("GuestId");
  const std::string body = Trim(call.request.Form("ReplyBody"));
  if (body.empty() || text::Length(body) > kMaxReplyLength) {
    call.status = 400;
    return pages.ShowNotice(call, "留言管理",
                            "回复内容不能为空，且不超过" + std::to_string(kMaxReplyLength) + "个字符。", true,
                            kGuestbookAddress);
  }
  const auto board = PostedMessage(pages, call, id);
  if (!board) return;
  auto& connection = *call.connection;
  Common_Class common;
  common.CreatConnection = Variant(ObjectPtr(call.connection));
  // Stored as the guestbook stores a visitor's body: entity-encoded, line breaks as "<BR>".
  std::string stored = host::Server::HTMLEncode(Common_Class::ReplaceText(body, "\r\n", "\n"));
  stored = Common_Class::ReplaceText(std::move(stored), "\n", "<BR>");
  connection.RunInTransaction([&] {
    host::Recordset parent;
    parent.Open("SELECT GuestBoardId, txtTitle FROM " + board->table + " WHERE GuestId = " + host::QuoteSqlText(id),
                call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
    const std::string category = parent.Field("GuestBoardId").toText();
    const std::string title = "回复：" + parent.Field("txtTitle").toText();
    parent.Close();
    connection.Run("UPDATE " + board->table + " SET reNum = reNum + 1 WHERE GuestId = ?", {id});
    connection.Run("INSERT INTO " + board->table +
                       " (GuestId, GuestBoardId, pGuestId, oBoardId, withBoard, withProId, txtName, txtWebSiteUrl, "
                       "txtTitle, txtBody, GuestDate, IsDisplay, paixu, tuijian, click, reNum) "
                       "VALUES (?, ?, ?, ?, '', '', ?, '', ?, ?, ?, 0, 0, 0, 1, 0)",
                   {common.NewRowId(board->table, "GuestId"), category, id, board->id, kReplyName, title, stored,
                    Date::Now()});
  });
  BackToGuestbook(call, *board);
}

void ManagerVisitorPages::GuestDelete(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string id = call.request.Form("GuestId");
  const auto board = PostedMessage(pages, call, id);
  if (!board) return;
  auto& connection = *call.connection;
  connection.RunInTransaction([&] {
    const std::string parent =
        connection.QueryValue("SELECT pGuestId FROM " + board->table + " WHERE GuestId = ?", {id})->toText();
    connection.Run("DELETE FROM " + board->table + " WHERE GuestId = ? OR pGuestId = ?", {id, id});
    if (parent != "0") {
      connection.Run("UPDATE " + board->table + " SET reNum = MAX(reNum - 1, 0) WHERE GuestId = ?", {parent});
    }
  });
  BackToGuestbook(call, *board);
}

namespace {

struct OrderField {
  std::string column;
  std::string label;
};

// The fields of an order form, in the order the form shows them, whose result column exists.
std::vector<OrderField> OrderFields(ManagerPages::Call& call, const ChosenBoard& board) {
  host::Recordset rs;
  rs.Open("SELECT OnlineOrdId, OnlineOrdName FROM OnlineOrd WHERE oBoardId = " + host::QuoteSqlText(board.id) +
              " ORDER BY disProRanked, ProRanked, Id",
          call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  std::vector<OrderField> fields;
  for (; !rs.EOF_(); rs.MoveNext()) {
    const std::string id = rs.Field("OnlineOrdId").toText();
    if (IsModuleId(id) && call.connection->HasColumn(board.table, "r_" + id)) {
      fields.push_back({"r_" + id, rs.Field("OnlineOrdName").toText()});
    }
  }
  return fields;
}

}  // namespace

void ManagerVisitorPages::Orders(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ChooseBoard(call, BoardKinds::kOrderForm);
  if (!board) return pages.ShowNotice(call, "订单管理", "网站还没有订单栏目。", false, "/manager/index.asp");
  const std::vector<OrderField> fields = OrderFields(call, *board);
  // The first fields say enough to find a submission in the list.
  const std::size_t shownFields = std::min<std::size_t>(fields.size(), 3);
  const long long total = call.connection->QueryValue("SELECT COUNT(*) FROM " + board->table)->toInteger();
  const long long page = PageNumber(call, total);
  host::Recordset rs;
  rs.Open("SELECT * FROM " + board->table + " ORDER BY FreedTime DESC, Id DESC LIMIT " + std::to_string(kPerPage) +
              " OFFSET " + Offset(page),
          call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  pages.Show(call, "订单管理", "orders", [&](vexTemplate& view) {
    ManagerPages::FillOptions(view, "board", board->boards, board->id);
    std::string heads;
    for (std::size_t i = 0; i < shownFields; ++i) heads += "<th>" + ManagerPages::Escape(fields[i].label) + "</th>";
    view.set_var("FieldHeads", heads);
    view.set_block("content", "order", "orderList");
    view.set_var("orderList", "");
    for (; !rs.EOF_(); rs.MoveNext()) {
      ManagerPages::SetText(view, "FreedTime", rs.Field("FreedTime").toText());
      ManagerPages::SetText(view, "FreedIP", rs.Field("FreedIP").toText());
      ManagerPages::SetText(view, "OrderUrl", "BoardId=" + board->id + "&FreedId=" +
                                                  PercentEncode(text::ToCp936(rs.Field("FreedId").toText()), false));
      std::string cells;
      for (std::size_t i = 0; i < shownFields; ++i) {
        cells += "<td>" + ManagerPages::Escape(rs.Field(fields[i].column).toText()) + "</td>";
      }
      view.set_var("FieldCells", cells);
      view.parse("orderList", "order", true);
    }
    view.set_var("PageBar", PageBar(std::string(kOrdersAddress) + "?BoardId=" + board->id, page, total));
  });
}

void ManagerVisitorPages::OrderView(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = ChooseBoard(call, BoardKinds::kOrderForm);
  const std::string id = call.request.QueryString("FreedId");
  std::optional<host::Recordset> rs;
  if (board && board->id == call.request.QueryString("BoardId")) {
    rs.emplace();
    rs->Open("SELECT * FROM " + board->table + " WHERE FreedId = " + host::QuoteSqlText(id), call.connection,
             host::adOpenForwardOnly, host::adLockReadOnly);
  }
  if (!rs || rs->EOF_()) {
    call.status = 404;
    return pages.ShowNotice(call, "查看订单", "没有这份订单。", true, kOrdersAddress);
  }
  std::vector<std::pair<std::string, std::string>> lines{{"提交时间", rs->Field("FreedTime").toText()},
                                                         {"来自地址", rs->Field("FreedIP").toText()}};
  for (const OrderField& field : OrderFields(call, *board)) {
    lines.push_back({field.label, rs->Field(field.column).toText()});
  }
  pages.Show(call, "查看订单", "order_view", [&](vexTemplate& view) {
    ManagerPages::SetText(view, "BoardId", board->id);
    view.set_block("content", "line", "lines");
    view.set_var("lines", "");
    for (const auto& [label, value] : lines) {
      ManagerPages::SetText(view, "Label", label);
      ManagerPages::SetText(view, "Value", value);
      view.parse("lines", "line", true);
    }
  });
}

void ManagerVisitorPages::Questionnaires(ManagerPages& pages, ManagerPages::Call& call) {
  host::Recordset rs;
  rs.Open("SELECT q.QuestionId, q.Title, q.qType, d.qContent FROM Controls_QuestionNaire q "
          "LEFT JOIN Controls_QuestionNaire_Detail d ON d.QuestionId = q.QuestionId ORDER BY q.Id, d.paixu, d.Id",
          call.connection, host::adOpenForwardOnly, host::adLockReadOnly);
  pages.Show(call, "问卷调查", "questionnaires", [&](vexTemplate& view) {
    view.set_block("content", "question", "questions");
    view.set_var("questions", "");
    std::string current, answers;
    bool any = false;
    auto close = [&] {
      if (!any) return;
      view.set_var("Answers", answers);
      view.parse("questions", "question", true);
    };
    for (; !rs.EOF_(); rs.MoveNext()) {
      const std::string id = rs.Field("QuestionId").toText();
      if (!any || id != current) {
        close();
        any = true;
        current = id;
        answers.clear();
        ManagerPages::SetText(view, "QuestionId", id);
        ManagerPages::SetText(view, "Title", rs.Field("Title").toText());
        view.set_var("QuestionKind", rs.Field("qType").toText() == "1" ? "多选" : "单选");
      }
      if (!rs.Field("qContent").isNull()) answers += "<li>" + ManagerPages::Escape(rs.Field("qContent").toText()) + "</li>";
    }
    close();
  });
}

}  // namespace zefra::server
