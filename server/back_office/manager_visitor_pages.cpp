/*
 * Back-office pages for what visitors sent: guestbook messages with their replies, order-form
 * submissions, and questionnaires. Each handler picks its board by "BoardId" among the boards of a
 * kind (ChooseBoard) and pairs it with the repository of that board's table (ChooseWithRows).
 * Handlers that change rows read the posted ids (PostedIds) and check that every one is in the
 * board the form names (ReadPostedMessages, ReadPostedOrders); otherwise they set status 400 or
 * 404 and show a notice. They then change the rows and go back through Done to a list address that
 * keeps the board, the filter and the page. Deletions go through Confirmed before any row is
 * removed, and list pages fill vexTemplate blocks one row at a time.
 */
#include "server/back_office/manager_visitor_pages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/board_kinds.h"
#include "common/common_class.h"
#include "common/order_field.h"
#include "common/site_schema.h"
#include "host/csv_writer.h"
#include "host/data/recordset.h"
#include "host/log.h"
#include "host/text.h"
#include "server/back_office/manager_list_page.h"
#include "server/http/request_decoding.h"
#include "server/repository/board_repository.h"
#include "server/repository/guestbook_repository.h"
#include "server/repository/order_repository.h"
#include "server/repository/questionnaire_repository.h"
#include "template/vex_template.h"

namespace zefra::server {
namespace {

constexpr const char* kGuestbookAddress = "/manager/guestbook.asp";
constexpr const char* kOrdersAddress = "/manager/orders.asp";
// Author name stored with each reply the owner writes through GuestReply.
constexpr const char* kReplyName = "管理员";
// Counting words that Named puts after the number when several titles are named.
constexpr const char* kMessagesCounted = "条留言";
constexpr const char* kOrdersCounted = "份订单";

// A board of the kind the page shows.
struct ChosenBoard {
  std::string id;
  std::vector<ManagerPages::Option> boards;  // every board of the kind, for the chooser
};

// The board "BoardId" names among the boards of `kind` (the first one when it names none of them);
// nothing when the site has no such board.
std::optional<ChosenBoard> ChooseBoard(ManagerPages::Call& call, const BoardKind& kind) {
  ChosenBoard chosen;
  for (const BoardRepository::Board& board : BoardRepository(call.connection).OfType(kind.type)) {
    // Boards whose id fails IsModuleId are left out of the chooser, so they can never be chosen.
    if (IsModuleId(board.id)) chosen.boards.push_back({board.id, board.name});
  }
  // An empty chooser means the site has no board of this kind, and the callers show their "no
  // board" notice.
  if (chosen.boards.empty()) return std::nullopt;
  // Item is used rather than Form or QueryString, so "BoardId" is found whether it was posted or
  // sent in the address.
  const std::string wanted = call.request.Item("BoardId");
  const auto found = std::find_if(chosen.boards.begin(), chosen.boards.end(),
                                  [&](const ManagerPages::Option& board) { return board.value == wanted; });
  // An unknown or absent "BoardId" falls back to the first board, which lets the list pages open
  // without one. Handlers that change rows compare the posted "BoardId" themselves.
  chosen.id = found == chosen.boards.end() ? chosen.boards.front().value : found->value;
  return chosen;
}

// A chosen board with its record table's repository (GuestbookRepository, OrderRepository).
template <class Rows>
struct ChosenWithRows {
  ChosenBoard board;
  Rows rows;
};

// The board of `kind` "BoardId" names, with its rows; nothing when the site has no such board with its table.
template <class Rows>
std::optional<ChosenWithRows<Rows>> ChooseWithRows(ManagerPages::Call& call, const BoardKind& kind) {
  auto board = ChooseBoard(call, kind);
  if (!board) return std::nullopt;
  // The repository is built for the chosen board's id. A board whose record table is missing
  // counts as no board at all.
  Rows rows(call.connection, board->id);
  if (!rows.Exists()) return std::nullopt;
  return ChosenWithRows<Rows>{std::move(*board), std::move(rows)};
}

using Guestbook = ChosenWithRows<GuestbookRepository>;
using OrderForm = ChosenWithRows<OrderRepository>;

std::optional<Guestbook> ChooseGuestbook(ManagerPages::Call& call) {
  return ChooseWithRows<GuestbookRepository>(call, BoardKinds::kGuestbook);
}

std::optional<OrderForm> ChooseOrderForm(ManagerPages::Call& call) {
  return ChooseWithRows<OrderRepository>(call, BoardKinds::kOrderForm);
}

// A stored message body (entity-encoded, line breaks as "<BR>") as page text: decoded and escaped once,
// its stored line breaks kept.
std::string BodyHtml(const std::string& stored) {
  // The stored body is entity-decoded, then escaped once. A stored "a<BR>b" therefore becomes
  // "a&lt;BR&gt;b" at this point.
  std::string html = ManagerPages::Escape(Common_Class().CodeToHTML(stored).toText());
  // The escaped break marks, in each of the four case spellings, are turned back into real breaks,
  // so "a&lt;BR&gt;b" becomes "a<br>b".
  for (const char* mark : {"&lt;BR&gt;", "&lt;br&gt;", "&lt;Br&gt;", "&lt;bR&gt;"}) {
    html = Common_Class::ReplaceText(std::move(html), mark, "<br>");
  }
  return html;
}

// IsDisplay as the list says it: 0 shown, 1 waiting for approval (a visitor's post), 2 hidden by the owner.
constexpr int kShown = 0;
constexpr int kWaiting = 1;
constexpr int kHidden = 2;

// Any value other than 0 or 1 reads as hidden.
const char* StateWord(int isDisplay) {
  if (isDisplay == kShown) return "已显示";
  return isDisplay == kWaiting ? "待审核" : "已隐藏";
}

// The messages a form names ("GuestId", one or several), in the guestbook it names, with their titles;
// shows a notice and gives nothing when it names none or one that is not there.
struct PostedMessages {
  Guestbook guestbook;
  std::vector<std::string> ids;
  std::vector<std::string> titles;
};

// The ids a list's form posts in `field`: one, or several checked boxes (joined by ", "), each once.
std::vector<std::string> PostedIds(const ManagerPages::Call& call, const char* field) {
  const std::string posted = call.request.Form(field);
  std::vector<std::string> ids;
  // The posted value is split at commas, each piece is trimmed, and empty pieces and repeats are
  // dropped. For example, "3, 5,,3" gives the ids "3" and "5".
  for (std::string_view id : text::SplitAt(posted, ',')) {
    const std::string trimmed = Trim(std::string(id));
    if (!trimmed.empty() && std::find(ids.begin(), ids.end(), trimmed) == ids.end()) ids.push_back(trimmed);
  }
  return ids;
}

// "“甲”" for one, "3<counted>：“甲”、“乙”、“丙”" for several ("条留言", "份订单").
std::string Named(const std::vector<std::string>& titles, std::string_view counted) {
  std::string names;
  // Only the first title goes without the "、" separator, because names is still empty when it is
  // added.
  for (const std::string& title : titles) names += (names.empty() ? "“" : "、“") + title + "”";
  return titles.size() == 1 ? names : std::to_string(titles.size()) + std::string(counted) + "：" + names;
}

std::optional<PostedMessages> ReadPostedMessages(ManagerPages& pages, ManagerPages::Call& call) {
  std::vector<std::string> ids = PostedIds(call, "GuestId");
  if (ids.empty()) {
    // The status is set before the notice so that the response carries it.
    call.status = 400;
    pages.ShowNotice(call, "留言管理", "请先选择留言。", true, kGuestbookAddress);
    return std::nullopt;
  }
  auto guestbook = ChooseGuestbook(call);
  // ChooseBoard falls back to the first board, so the posted "BoardId" must match exactly.
  // Otherwise the ids are cleared, the loop below is skipped and the 404 notice follows; guestbook
  // is never dereferenced while it is empty.
  if (!guestbook || guestbook->board.id != call.request.Form("BoardId")) ids.clear();
  std::vector<std::string> titles;
  for (const std::string& id : ids) {
    auto title = guestbook->rows.Title(id);
    // The loop stops at the first id with no title. The size check below then refuses the whole
    // request, so no row is changed when any named message is missing.
    if (!title) break;
    titles.push_back(std::move(*title));
  }
  if (ids.empty() || titles.size() != ids.size()) {
    call.status = 404;
    pages.ShowNotice(call, "留言管理", "没有这条留言。", true, kGuestbookAddress);
    return std::nullopt;
  }
  return PostedMessages{std::move(*guestbook), std::move(ids), std::move(titles)};
}

void BackToGuestbook(ManagerPages& pages, ManagerPages::Call& call, const ChosenBoard& board,
                     const std::string& message) {
  // The return address keeps the board, and also the list page when one was posted.
  std::string address = std::string(kGuestbookAddress) + "?BoardId=" + board.id;
  const std::string page = call.request.Form("page");
  // Only an all-digit page number of at most 9 digits is carried into the address.
  if (text::IsDigits(page) && page.size() < 10) address += "&page=" + page;
  pages.Done(call, address, message);
}

void SetDisplay(ManagerPages& pages, ManagerPages::Call& call, int state) {
  auto posted = ReadPostedMessages(pages, call);
  if (!posted) return;
  // All named messages get the same IsDisplay value in a single repository call.
  posted->guestbook.rows.SetDisplay(posted->ids, state);
  // The "：" is added only when one message is named, since Named prefixes a count when there are
  // several.
  BackToGuestbook(pages, call, posted->guestbook.board,
                  std::string(state == kShown ? "已显示留言" : "已隐藏留言") +
                      (posted->ids.size() == 1 ? "：" : "") + Named(posted->titles, kMessagesCounted) + "。");
}

void DeleteMessages(ManagerPages& pages, ManagerPages::Call& call) {
  auto posted = ReadPostedMessages(pages, call);
  if (!posted) return;
  // The word "留言" goes before the name only for a single message, because the counted form already
  // ends in "条留言".
  const std::string named = (posted->ids.size() == 1 ? "留言" : "") + Named(posted->titles, kMessagesCounted);
  // Nothing is deleted until Confirmed returns true. When it returns false, this returns with the
  // rows unchanged.
  if (!pages.Confirmed(call, "删除留言", "确定删除" + named + "（连同回复）吗？",
                       std::string(kGuestbookAddress) + "?BoardId=" + posted->guestbook.board.id)) {
    return;
  }
  posted->guestbook.rows.Delete(posted->ids);
  // The log records only the count and the board, not the titles.
  host::Log(host::LogLevel::kInfo, std::to_string(posted->ids.size()) + " guestbook message(s) of board " +
                                       posted->guestbook.board.id + " deleted from the back office");
  BackToGuestbook(pages, call, posted->guestbook.board, "已删除" + named + "（连同回复）。");
}

// One row of the list: a message, or (`reply`) a reply shown under it.
void AddMessageRow(vexTemplate& view, host::Recordset& rs, bool reply) {
  // IsDisplay is read once and drives the state word, the toggle target and the action label.
  const int state = static_cast<int>(rs.Field("IsDisplay").toInteger());
  ManagerPages::SetText(view, "GuestId", rs.Field("GuestId").toText());
  ManagerPages::SetText(view, "txtName", rs.Field("txtName").toText());
  ManagerPages::SetText(view, "txtTitle", (reply ? "└ " : "") + rs.Field("txtTitle").toText());
  ManagerPages::SetText(view, "GuestDate", rs.Field("GuestDate").toText());
  view.set_var("txtBody", BodyHtml(rs.Field("txtBody").toText()));
  view.set_var("GuestState", StateWord(state));
  view.set_var("RowKind", reply ? "reply" : "message");
  // A shown row offers hiding (2). A waiting or hidden row offers showing (0), so approving a
  // waiting post sets it to shown.
  view.set_var("DisplayTo", std::to_string(state == kShown ? kHidden : kShown));
  // Labels by state: a shown row is offered "隐藏", a waiting one "通过审核", and a hidden one "显示".
  view.set_var("DisplayAction", state == kShown ? "隐藏" : state == kWaiting ? "通过审核" : "显示");
  // Reply rows get "hidden" here; message rows get an empty value.
  view.set_var("ReplyShown", reply ? "hidden" : "");
  // Each call appends one filled "message" block to "messages", so rows build up in the order they
  // are added.
  view.parse("messages", "message", true);
}

// The list's state filter ("State" 0 not yet handled, 1 handled, anything else all) and its choices.
OrderRepository::Filter StateFilter(const std::string& state) {
  // "0" gives kPending and "1" gives kHandled. Anything else, including an empty or absent value,
  // gives kAll.
  if (state == "0") return OrderRepository::Filter::kPending;
  return state == "1" ? OrderRepository::Filter::kHandled : OrderRepository::Filter::kAll;
}

// This is the inverse of StateFilter, and kAll maps to the empty value that the chooser's "全部"
// option carries.
std::string StateValue(OrderRepository::Filter filter) {
  if (filter == OrderRepository::Filter::kPending) return "0";
  return filter == OrderRepository::Filter::kHandled ? "1" : "";
}

const char* HandledWord(bool handled) { return handled ? "已处理" : "未处理"; }

// The order list as it was: its board, its state filter and (when posted) its page.
std::string OrdersAddress(const ManagerPages::Call& call, const std::string& boardId, OrderRepository::Filter filter) {
  std::string address = std::string(kOrdersAddress) + "?BoardId=" + boardId;
  // State is left out for kAll, matching the address the list's own page bar builds.
  if (filter != OrderRepository::Filter::kAll) address += "&State=" + StateValue(filter);
  const std::string page = call.request.Form("page");
  // The same page rule as BackToGuestbook applies: all digits and at most 9 of them.
  if (text::IsDigits(page) && page.size() < 10) address += "&page=" + page;
  return address;
}

// How the owner tells a submission in a message: its first field's value and its time.
std::string OrderTitle(const std::vector<OrderField>& fields, const host::Recordset& rs) {
  // The first field's shown value names the submission. When it is blank or there are no fields,
  // the id is used instead; an id "17" gives "17（<FreedTime>）".
  std::string first = fields.empty() ? std::string() : fields.front().Shown(rs.Field(fields.front().column()).toText());
  if (Trim(first).empty()) first = rs.Field("FreedId").toText();
  return first + "（" + rs.Field("FreedTime").toText() + "）";
}

// The submissions a form names ("FreedId", one or several), in the order form it names, with their titles;
// shows a notice and gives nothing when it names none or one that is not there.
struct PostedOrders {
  OrderForm form;
  std::vector<std::string> ids;
  std::vector<std::string> titles;
};

std::optional<PostedOrders> ReadPostedOrders(ManagerPages& pages, ManagerPages::Call& call) {
  std::vector<std::string> ids = PostedIds(call, "FreedId");
  if (ids.empty()) {
    call.status = 400;
    pages.ShowNotice(call, "订单管理", "请先选择订单。", true, kOrdersAddress);
    return std::nullopt;
  }
  auto form = ChooseOrderForm(call);
  // This is the same board check as in ReadPostedMessages. A "BoardId" that is absent or different
  // empties ids and leads to the 404 notice.
  if (!form || form->board.id != call.request.Form("BoardId")) ids.clear();
  std::vector<std::string> titles;
  if (!ids.empty()) {
    // The field list is read once and used for every title.
    const std::vector<OrderField> fields = form->rows.Fields();
    for (const std::string& id : ids) {
      const auto rs = form->rows.Find(id);
      // Stopping at the first missing submission makes the size check below refuse the whole
      // request.
      if (rs->EOF_()) break;
      titles.push_back(OrderTitle(fields, *rs));
    }
  }
  if (ids.empty() || titles.size() != ids.size()) {
    call.status = 404;
    pages.ShowNotice(call, "订单管理", "没有这份订单。", true, kOrdersAddress);
    return std::nullopt;
  }
  return PostedOrders{std::move(*form), std::move(ids), std::move(titles)};
}

// "订单“甲”" for one, "2份订单：“甲”、“乙”" for several.
std::string NamedOrders(const PostedOrders& posted) {
  return (posted.ids.size() == 1 ? "订单" : "") + Named(posted.titles, kOrdersCounted);
}

void SetHandled(ManagerPages& pages, ManagerPages::Call& call, bool handled) {
  auto posted = ReadPostedOrders(pages, call);
  if (!posted) return;
  posted->form.rows.SetHandled(posted->ids, handled);
  // The filter is taken from the posted "State", so the redirect returns to the list as it was
  // filtered.
  pages.Done(call, OrdersAddress(call, posted->form.board.id, StateFilter(call.request.Form("State"))),
             "已将" + NamedOrders(*posted) + "标记为" + HandledWord(handled) + "。");
}

void DeleteOrders(ManagerPages& pages, ManagerPages::Call& call) {
  auto posted = ReadPostedOrders(pages, call);
  if (!posted) return;
  // This one address serves both the confirmation and the redirect after deletion.
  const std::string address = OrdersAddress(call, posted->form.board.id, StateFilter(call.request.Form("State")));
  if (!pages.Confirmed(call, "删除订单", "确定删除" + NamedOrders(*posted) + "吗？", address)) return;
  posted->form.rows.Delete(posted->ids);
  host::Log(host::LogLevel::kInfo, std::to_string(posted->ids.size()) + " order(s) of form " + posted->form.board.id +
                                       " deleted from the back office");
  // "已删除订单：“甲”。", "已删除2份订单：“甲”、“乙”。"
  pages.Done(call, address, "已删除" + std::string(posted->ids.size() == 1 ? "订单：" : "") +
                                Named(posted->titles, kOrdersCounted) + "。");
}

// "Handled" 1 marks handled, 0 not yet; anything else is refused.
std::optional<bool> PostedHandled(ManagerPages& pages, ManagerPages::Call& call, const std::string& posted) {
  // Only the exact strings "1" and "0" are accepted; "true" or " 1" are refused.
  if (posted == "1" || posted == "0") return posted == "1";
  call.status = 400;
  pages.ShowNotice(call, "订单管理", "请选择已处理或未处理。", true, kOrdersAddress);
  return std::nullopt;
}

}  // namespace

void ManagerVisitorPages::Guestbook(ManagerPages& pages, ManagerPages::Call& call) {
  const auto guestbook = ChooseGuestbook(call);
  // When the site has no guestbook board with its table, a notice leading to the back-office index
  // replaces the list.
  if (!guestbook) return pages.ShowNotice(call, "留言管理", "网站还没有留言栏目。", false, "/manager/index.asp");
  const ChosenBoard& board = guestbook->board;
  // ManagerListPage derives the page number and offset from the request and the total message
  // count.
  const ManagerListPage page(call.request, guestbook->rows.Count());
  const auto rs = guestbook->rows.Page(page.offset(), ManagerListPage::kPerPage);
  pages.Show(call, "留言管理", "guestbook", [&](vexTemplate& view) {
    ManagerPages::FillOptions(view, "board", board.boards, board.id);
    ManagerPages::SetText(view, "BoardId", board.id);
    view.set_var("Page", std::to_string(page.number()));
    // The "message" block is taken out of "content" into the variable "messages". That variable is
    // then emptied so rows can be appended one at a time.
    view.set_block("content", "message", "messages");
    view.set_var("messages", "");
    for (; !rs->EOF_(); rs->MoveNext()) {
      AddMessageRow(view, *rs, false);
      // Each message's replies are fetched while listing it and added right under it, so one page
      // shows whole threads.
      const auto replies = guestbook->rows.Replies(rs->Field("GuestId").toText());
      for (; !replies->EOF_(); replies->MoveNext()) AddMessageRow(view, *replies, true);
    }
    page.SetBar(view, std::string(kGuestbookAddress) + "?BoardId=" + board.id);
  });
}

void ManagerVisitorPages::GuestDisplay(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string state = call.request.Form("IsDisplay");
  // Only "0" (shown) and "2" (hidden) are accepted, so a post can never be set back to waiting.
  // After this check std::stoi cannot fail.
  if (state != std::to_string(kShown) && state != std::to_string(kHidden)) {
    call.status = 400;
    return pages.ShowNotice(call, "留言管理", "请选择显示或隐藏。", true, kGuestbookAddress);
  }
  SetDisplay(pages, call, std::stoi(state));
}

void ManagerVisitorPages::GuestReply(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string body = Trim(call.request.Form("ReplyBody"));
  // The reply is checked before any message lookup, so an empty or overlong body is refused even
  // when the ids are also wrong. text::Length is compared with kMaxReplyLength (2000).
  if (body.empty() || text::Length(body) > kMaxReplyLength) {
    call.status = 400;
    return pages.ShowNotice(call, "留言管理",
                            "回复内容不能为空，且不超过" + std::to_string(kMaxReplyLength) + "个字符。", true,
                            kGuestbookAddress);
  }
  auto posted = ReadPostedMessages(pages, call);
  if (!posted) return;
  // A reply attaches to exactly one thread, so a post naming several messages is refused.
  if (posted->ids.size() != 1) {
    call.status = 400;
    return pages.ShowNotice(call, "留言管理", "一次只能回复一条留言。", true, kGuestbookAddress);
  }
  // Stored as the guestbook stores a visitor's body: entity-encoded, line breaks as "<BR>".
  std::string stored = host::Server::HTMLEncode(Common_Class::ReplaceText(body, "\r\n", "\n"));
  // The line breaks are added after encoding, so "<BR>" stays literal. "a\r\nb" becomes "a\nb" and
  // then "a<BR>b", the form BodyHtml expects.
  stored = Common_Class::ReplaceText(std::move(stored), "\n", "<BR>");
  posted->guestbook.rows.Reply(posted->ids.front(), kReplyName, stored);
  BackToGuestbook(pages, call, posted->guestbook.board,
                  "已回复留言：" + Named(posted->titles, kMessagesCounted) + "。");
}

void ManagerVisitorPages::GuestDelete(ManagerPages& pages, ManagerPages::Call& call) { DeleteMessages(pages, call); }

void ManagerVisitorPages::GuestBulk(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string action = call.request.Form("Action");
  // Any other or missing "Action" falls through to the 400 notice below.
  if (action == "show") return SetDisplay(pages, call, kShown);
  if (action == "hide") return SetDisplay(pages, call, kHidden);
  if (action == "delete") return DeleteMessages(pages, call);
  call.status = 400;
  pages.ShowNotice(call, "留言管理", "请选择要做的操作。", true, kGuestbookAddress);
}

void ManagerVisitorPages::Orders(ManagerPages& pages, ManagerPages::Call& call) {
  const auto form = ChooseOrderForm(call);
  if (!form) return pages.ShowNotice(call, "订单管理", "网站还没有订单栏目。", false, "/manager/index.asp");
  const ChosenBoard& board = form->board;
  // The list reads its filter from the address, while actions read it from the posted form.
  const OrderRepository::Filter filter = StateFilter(call.request.QueryString("State"));
  const std::vector<OrderField> fields = form->rows.Fields();
  // The first fields say enough to find a submission in the list.
  const std::size_t shownFields = std::min<std::size_t>(fields.size(), 3);
  // The count uses the same filter, so the page bar matches the filtered rows.
  const ManagerListPage page(call.request, form->rows.Count(filter));
  const auto rs = form->rows.Page(filter, page.offset(), ManagerListPage::kPerPage);
  const std::string state = StateValue(filter);
  pages.Show(call, "订单管理", "orders", [&](vexTemplate& view) {
    ManagerPages::FillOptions(view, "board", board.boards, board.id);
    ManagerPages::FillOptions(view, "state", {{"", "全部"}, {"0", "未处理"}, {"1", "已处理"}}, state);
    ManagerPages::SetText(view, "BoardId", board.id);
    ManagerPages::SetText(view, "State", state);
    view.set_var("Page", std::to_string(page.number()));
    // This tells the owner whether the CSV link exports every order or only the filtered ones.
    view.set_var("CsvScope", filter == OrderRepository::Filter::kAll ? "全部订单" : "筛选出的订单");
    std::string heads;
    // Field labels are escaped before being put into the header cells, which are built here as
    // HTML.
    for (std::size_t i = 0; i < shownFields; ++i) heads += "<th>" + ManagerPages::Escape(fields[i].label) + "</th>";
    view.set_var("FieldHeads", heads);
    view.set_block("content", "order", "orderList");
    view.set_var("orderList", "");
    for (; !rs->EOF_(); rs->MoveNext()) {
      const std::string id = rs->Field("FreedId").toText();
      const bool handled = rs->Field("Handled").toInteger() != 0;
      ManagerPages::SetText(view, "FreedId", id);
      ManagerPages::SetText(view, "FreedTime", rs->Field("FreedTime").toText());
      ManagerPages::SetText(view, "FreedIP", rs->Field("FreedIP").toText());
      ManagerPages::SetText(view, "OrderUrl",
                            "BoardId=" + board.id + "&FreedId=" + PercentEncode(text::ToCp936(id), false));
      view.set_var("OrderState", HandledWord(handled));
      // Each row offers the opposite of its state: a handled order can be marked pending, and a
      // pending one handled.
      view.set_var("HandledTo", handled ? "0" : "1");
      view.set_var("HandledAction", handled ? "标记为未处理" : "标记为已处理");
      std::string cells;
      for (std::size_t i = 0; i < shownFields; ++i) {
        cells += "<td>" + ManagerPages::Escape(fields[i].Shown(rs->Field(fields[i].column()).toText())) + "</td>";
      }
      view.set_var("FieldCells", cells);
      view.parse("orderList", "order", true);
    }
    // The page bar's address carries State only when a filter is set, like OrdersAddress.
    page.SetBar(view, std::string(kOrdersAddress) + "?BoardId=" + board.id + (state.empty() ? "" : "&State=" + state));
  });
}

void ManagerVisitorPages::OrderView(ManagerPages& pages, ManagerPages::Call& call) {
  const auto form = ChooseOrderForm(call);
  const std::string id = call.request.QueryString("FreedId");
  std::shared_ptr<host::Recordset> rs;
  // rs stays null when the site has no order form or the address names a different board. That
  // case gets the same 404 as an unknown id.
  if (form && form->board.id == call.request.QueryString("BoardId")) rs = form->rows.Find(id);
  if (!rs || rs->EOF_()) {
    call.status = 404;
    return pages.ShowNotice(call, "查看订单", "没有这份订单。", true, kOrdersAddress);
  }
  const bool handled = rs->Field("Handled").toInteger() != 0;
  // The fixed lines (time, address, state) come first, then every field in the order Fields gives.
  std::vector<std::pair<std::string, std::string>> lines{{"提交时间", rs->Field("FreedTime").toText()},
                                                         {"来自地址", rs->Field("FreedIP").toText()},
                                                         {"状态", HandledWord(handled)}};
  for (const OrderField& field : form->rows.Fields()) {
    lines.push_back({field.label, field.Shown(rs->Field(field.column()).toText())});
  }
  pages.Show(call, "查看订单", "order_view", [&](vexTemplate& view) {
    ManagerPages::SetText(view, "BoardId", form->board.id);
    ManagerPages::SetText(view, "FreedId", id);
    view.set_var("HandledTo", handled ? "0" : "1");
    view.set_var("HandledAction", handled ? "标记为未处理" : "标记为已处理");
    view.set_block("content", "line", "lines");
    view.set_var("lines", "");
    for (const auto& [label, value] : lines) {
      ManagerPages::SetText(view, "Label", label);
      ManagerPages::SetText(view, "Value", value);
      view.parse("lines", "line", true);
    }
  });
}

void ManagerVisitorPages::OrderHandled(ManagerPages& pages, ManagerPages::Call& call) {
  // SetHandled runs only for a valid "Handled"; otherwise PostedHandled has already shown the 400
  // notice.
  if (const auto handled = PostedHandled(pages, call, call.request.Form("Handled"))) SetHandled(pages, call, *handled);
}

void ManagerVisitorPages::OrderDelete(ManagerPages& pages, ManagerPages::Call& call) { DeleteOrders(pages, call); }

void ManagerVisitorPages::OrderBulk(ManagerPages& pages, ManagerPages::Call& call) {
  const std::string action = call.request.Form("Action");
  // "handled" and "pending" map to true and false. Any other action falls through to the 400
  // notice.
  if (action == "handled") return SetHandled(pages, call, true);
  if (action == "pending") return SetHandled(pages, call, false);
  if (action == "delete") return DeleteOrders(pages, call);
  call.status = 400;
  pages.ShowNotice(call, "订单管理", "请选择要做的操作。", true, kOrdersAddress);
}

void ManagerVisitorPages::OrdersCsv(ManagerPages& pages, ManagerPages::Call& call) {
  const auto form = ChooseOrderForm(call);
  // As in OrderView, the address must name the order form exactly, rather than relying on the
  // first-board fallback.
  if (!form || form->board.id != call.request.QueryString("BoardId")) {
    call.status = 404;
    return pages.ShowNotice(call, "导出订单", "没有这个订单栏目。", true, kOrdersAddress);
  }
  const std::vector<OrderField> fields = form->rows.Fields();
  host::CsvWriter csv;
  std::vector<std::string> row{"提交时间", "来自地址", "状态"};
  for (const OrderField& field : fields) row.push_back(field.label);
  csv.AddRow(row);
  // No page limit is passed, so the export holds every order the filter lets through, starting at
  // the first.
  const auto rs = form->rows.Page(StateFilter(call.request.QueryString("State")), 0, std::nullopt);
  for (; !rs->EOF_(); rs->MoveNext()) {
    // A spreadsheet sorts "2026-05-01 09:00:00" as a time, the list's "2026-5-1 9:00:00" only as text.
    const Variant time = rs->Field("FreedTime");
    // A FreedTime that is not stored as a date is exported as its text.
    row = {time.type() == Variant::Type::Date ? FormatDateIso(time.toDate()) : time.toText(),
           rs->Field("FreedIP").toText(), HandledWord(rs->Field("Handled").toInteger() != 0)};
    for (const OrderField& field : fields) row.push_back(field.Shown(rs->Field(field.column()).toText()));
    csv.AddRow(row);
  }
  // The first 10 characters of the ISO time are the date. With its dashes removed, the file is
  // named "orders-YYYYMMDD.csv".
  std::string day = FormatDateIso(Date::Now()).substr(0, 10);
  day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
  // These download fields are set instead of calling Show, so no page is rendered.
  call.contentType = "text/csv; charset=utf-8";
  call.downloadName = "orders-" + day + ".csv";
  call.downloadBody = csv.text();
}

void ManagerVisitorPages::Questionnaires(ManagerPages& pages, ManagerPages::Call& call) {
  const auto questions = QuestionnaireRepository(call.connection).All();
  pages.Show(call, "问卷调查", "questionnaires", [&](vexTemplate& view) {
    view.set_block("content", "question", "questions");
    view.set_var("questions", "");
    for (const QuestionnaireRepository::Question& question : questions) {
      ManagerPages::SetText(view, "QuestionId", question.id);
      ManagerPages::SetText(view, "Title", question.title);
      // Kind "1" is shown as multiple choice; every other kind as single choice.
      view.set_var("QuestionKind", question.kind == "1" ? "多选" : "单选");
      std::string answers;
      // Each answer is escaped before being wrapped in its list item.
      for (const std::string& answer : question.answers) answers += "<li>" + ManagerPages::Escape(answer) + "</li>";
      view.set_var("Answers", answers);
      view.parse("questions", "question", true);
    }
  });
}

}  // namespace zefra::server
