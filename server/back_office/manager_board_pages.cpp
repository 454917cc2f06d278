/*
 * Back-office handlers for the site's boards. Each handler reads every board afresh through
 * BoardRepository and checks the posted form against that list in ReadForm. It then writes the row
 * and, when a board is added, re-kinded or deleted, also creates or drops its module tables and
 * page folders. A refusal redraws the list or the edit form with status 400, 404 or 409. A success
 * ends in pages.Done, which goes back to the board list, and a deletion first has to pass
 * pages.Confirmed.
 */
#include "server/back_office/manager_board_pages.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/board_folders.h"
#include "common/board_kinds.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/log.h"
#include "host/site_path.h"
#include "host/text.h"
#include "server/repository/board_repository.h"
#include "template/vex_template.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Every successful change ends by sending the administrator back to this list.
constexpr const char* kListAddress = "/manager/boards.asp";
// The stored value of board.display; the same two strings also serve as the labels of the show and
// hide action.
constexpr const char* kShown = "显示";
constexpr const char* kHidden = "隐藏";
// A board's place is one of these two menu values or else the id of its parent board.
constexpr const char* kTopLevel = "0";
constexpr const char* kFooter = "1";
// The name limit is counted with text::Length on the trimmed name, not in bytes.
constexpr std::size_t kMaxNameLength = 50;
// At most six digits, so std::stoll in ReadForm cannot overflow.
constexpr std::size_t kMaxRankDigits = 6;

// Top-level folders of the site itself: a board folder never replaces one of them.
constexpr std::string_view kSiteFolders[] = {"main", "include", "database", "bak", "html", "aspx", "upd", "user",
                                             "manager"};

using Board = BoardRepository::Board;

// Only an exact match with kShown counts as shown; any other stored value is treated as hidden.
bool Shown(const Board& board) { return board.display == kShown; }

// Built once on first use; the vector's order is the order of the kind select, with the new-board
// default being the news kind.
const std::vector<ManagerPages::Option>& KindOptions() {
  static const std::vector<ManagerPages::Option> kinds{
      {std::string(BoardKinds::kNews.type), "新闻"},      {std::string(BoardKinds::kProducts.type), "产品"},
      {std::string(BoardKinds::kFiles.type), "下载"},     {std::string(BoardKinds::kGuestbook.type), "留言"},
      {std::string(BoardKinds::kOrderForm.type), "订单"}, {std::string(BoardKinds::kPage.type), "单页"},
      {std::string(BoardKinds::kLink.type), "链接"}};
  return kinds;
}

// A type that BoardKinds::Find does not know, or that has no option, is shown exactly as stored.
std::string KindLabel(std::string_view type) {
  const BoardKind* kind = BoardKinds::Find(type);
  for (const auto& option : KindOptions()) {
    if (kind && option.value == kind->type) return option.label;
  }
  return std::string(type);
}

// Each handler rereads the whole list, so checks always run against the current rows.
std::vector<Board> ReadBoards(const host::ConnectionPtr& connection) { return BoardRepository(connection).All(); }

// Returns a copy of the first board with this id, or nullopt when there is none.
std::optional<Board> FindBoard(const std::vector<Board>& boards, const std::string& id) {
  for (const Board& b : boards) {
    if (b.id == id) return b;
  }
  return std::nullopt;
}

// A board has sub-boards when any board's place equals its id.
bool HasSubBoards(const std::vector<Board>& boards, const std::string& id) {
  return std::any_of(boards.begin(), boards.end(), [&](const Board& b) { return b.place == id; });
}

// The boards in tree order: each top-level board followed by its sub-boards,
// then the footer boards, then boards whose parent is gone. Depth 1 marks a sub-board.
std::vector<std::pair<const Board*, int>> TreeOrder(const std::vector<Board>& boards) {
  // placed[i] makes each board appear exactly once. Example: A (place "0"), B (place A's id), C
  // (place "1"), D (place "99", no such board) come out as A/0, B/1, C/0, D/0.
  std::vector<std::pair<const Board*, int>> out;
  std::vector<bool> placed(boards.size());
  // keep selects the boards of one pass, and the passes run in the order top level, footer, then
  // everything left.
  auto take = [&](auto&& keep, int depth) {
    for (std::size_t i = 0; i < boards.size(); ++i) {
      if (placed[i] || !keep(boards[i])) continue;
      placed[i] = true;
      out.emplace_back(&boards[i], depth);
      // Only top-level boards pull in their sub-boards, right after themselves. A board under a
      // footer board or under a sub-board is therefore picked up by the last pass at depth 0.
      if (depth == 0 && boards[i].place == kTopLevel) {
        for (std::size_t j = 0; j < boards.size(); ++j) {
          if (!placed[j] && boards[j].place == boards[i].id) {
            placed[j] = true;
            out.emplace_back(&boards[j], 1);
          }
        }
      }
    }
  };
  take([](const Board& b) { return b.place == kTopLevel; }, 0);
  take([](const Board& b) { return b.place == kFooter; }, 0);
  // This catch-all pass lists orphans and any other board not yet placed, so no row is dropped
  // from the list.
  take([](const Board&) { return true; }, 0);
  return out;
}

// A place that is neither menu and names no existing board gets the missing-parent label.
std::string PlaceLabel(const std::vector<Board>& boards, const Board& board) {
  if (board.place == kTopLevel) return "主菜单";
  if (board.place == kFooter) return "底部菜单";
  auto parent = FindBoard(boards, board.place);
  return parent ? "下级：" + parent->name : "上级栏目已不存在";
}

// Where a board may sit: the menus, or under a top-level board other than `self`.
std::vector<ManagerPages::Option> PlaceOptions(const std::vector<Board>& boards, const std::string& self) {
  // Only top-level boards are offered as parents, which keeps the tree two levels deep. Leaving
  // out self stops a board from being placed under itself, and an empty self (a new board) leaves
  // out nothing.
  std::vector<ManagerPages::Option> options{{kTopLevel, "主菜单"}, {kFooter, "底部菜单"}};
  for (const Board& b : boards) {
    if (b.place == kTopLevel && b.id != self) options.push_back({b.id, "下级：" + b.name});
  }
  return options;
}

std::string SiteRoot() { return host::CurrentContext().server->siteRoot(); }

// Matched without regard to case, so "Main" counts as the main folder.
bool IsSiteFolder(std::string_view name) {
  return std::any_of(std::begin(kSiteFolders), std::end(kSiteFolders),
                     [&](std::string_view folder) { return EqualsNoCase(folder, name); });
}

// Removes the board's page folders ("/<id>/" and the template's "Page/<id>/").
void RemoveFolders(host::Connection& connection, const std::string& boardId) {
  // remove_all is only pointed at a name that IsModuleId accepts and that is none of kSiteFolders.
  // Any other id leaves the folders in place and only logs a warning.
  if (!IsModuleId(boardId) || IsSiteFolder(boardId)) {
    host::Log(host::LogLevel::kWarning, "board folders of '" + boardId + "' left in place: not a board folder name");
    return;
  }
  std::vector<std::string> folders{host::MapSitePath(SiteRoot(), "/" + boardId)};
  // The template's page folder is only added when the template id in use passes IsModuleId.
  const std::string modId = TemplateInUse(connection);
  if (IsModuleId(modId)) folders.push_back(host::MapSitePath(SiteRoot(), "/main/" + modId + "/Page/" + boardId));
  // This is the throwing overload of remove_all: a missing folder just removes nothing, and a
  // filesystem error propagates to the caller.
  for (const auto& folder : folders) fs::remove_all(folder);
}

// Gives every board without page folders the folders of its kind from the template in use.
void FillFolders(const host::ConnectionPtr& connection) {
  // Without a usable template id no folders are made.
  const std::string modId = TemplateInUse(*connection);
  if (!IsModuleId(modId)) return;
  BoardFolders(SiteRoot(), modId, connection).FillAll(BoardFolders::Mode::kSwitch);
}

// The board as the form posts it; an error message when a field is not acceptable.
struct Posted {
  Board board;
  std::string error;
};

// self is empty when a board is added and is the edited board's id otherwise. The first failing
// check wins: name, kind, order, place, then the move of a board that has sub-boards. The board is
// filled even when refused, so the form can be redrawn from it.
Posted ReadForm(const host::Request& request, const std::vector<Board>& boards, const std::string& self) {
  Posted posted;
  Board& b = posted.board;
  // Keeps the id, so an update writes to the same row.
  b.id = self;
  b.name = Trim(request.Form("BoardName"));
  b.place = request.Form("BoardFloat");
  b.content = Trim(request.Form("BoardContent"));
  // A missing IsDisplay field means shown, as does the shown value itself; any other value means
  // hidden.
  b.display = request.Form("IsDisplay").empty() || request.Form("IsDisplay") == kShown ? kShown : kHidden;
  const std::string ranked = Trim(request.Form("ProRanked"));
  const BoardKind* kind = BoardKinds::Find(request.Form("BoardType"));
  if (b.name.empty() || text::Length(b.name) > kMaxNameLength) {
    posted.error = "栏目名称不能为空，且不超过" + std::to_string(kMaxNameLength) + "个字符。";
  } else if (!kind) {
    posted.error = "请选择栏目类型。";
  } else if (!ranked.empty() && (ranked.size() > kMaxRankDigits || !text::IsDigits(ranked))) {
    posted.error = "排序须为不超过" + std::to_string(kMaxRankDigits) + "位的数字。";
  } else {
    // The place must be one of the offered options, so a sub-board's id, an unknown id or the
    // board's own id is refused.
    const auto places = PlaceOptions(boards, self);
    if (std::none_of(places.begin(), places.end(), [&](const auto& p) { return p.value == b.place; })) {
      posted.error = "请选择有效的栏目位置。";
    } else if (!self.empty() && b.place != kTopLevel && b.place != kFooter && HasSubBoards(boards, self)) {
      posted.error = "该栏目有下级栏目，不能移到其他栏目之下。";
    }
  }
  // Returns before kind is dereferenced, since kind is null when the kind check failed.
  if (!posted.error.empty()) return posted;
  b.type = std::string(kind->type);
  if (kind == &BoardKinds::kLink) {
    // The menu links to it on the public pages: only web addresses and addresses of this site.
    const bool web = StartsWithNoCase(b.content, "http://") || StartsWithNoCase(b.content, "https://");
    // A non-web address is accepted only when SiteRelativeAddress returns it unchanged, and an
    // empty address is never accepted.
    if (!web && (b.content.empty() || Common_Class::SiteRelativeAddress(b.content) != b.content)) {
      posted.error = "链接地址须以 http://、https:// 或 / 开头。";
    }
  } else if (kind != &BoardKinds::kPage) {
    // Only link and page boards keep the content field; every other kind stores it empty.
    b.content.clear();
  }
  // An empty order puts the board after all others. Example: orders 3 and 7 give 8, and no boards
  // at all gives 1. On update the board's own order counts too.
  if (ranked.empty()) {
    long long last = 0;
    for (const Board& other : boards) last = std::max(last, other.ranked);
    b.ranked = last + 1;
  } else {
    b.ranked = std::stoll(ranked);
  }
  return posted;
}

// The list with the form to add a board; `refused` fills that form with what was posted, so that a refused
// form comes back as it was typed.
void ShowList(ManagerPages& pages, ManagerPages::Call& call, std::string_view error, bool refused = false) {
  const auto boards = ReadBoards(call.connection);
  pages.Show(call, "栏目管理", "boards", [&](vexTemplate& page) {
    // Cutting the row block out and clearing rows before appending means the list starts empty and
    // gains one parsed row per board.
    page.set_block("content", "row", "rows");
    page.set_var("rows", "");
    for (const auto& [board, depth] : TreeOrder(boards)) {
      ManagerPages::SetText(page, "BoardId", board->id);
      ManagerPages::SetText(page, "BoardName", board->name);
      page.set_var("Depth", depth ? "sub" : "root");
      ManagerPages::SetText(page, "BoardKind", KindLabel(board->type));
      ManagerPages::SetText(page, "BoardPlace", PlaceLabel(boards, *board));
      page.set_var("BoardRanked", std::to_string(board->ranked));
      page.set_var("BoardShown", Shown(*board) ? kShown : kHidden);
      // The action offered is the opposite of the current state; ToggleDisplay then flips it.
      page.set_var("DisplayAction", Shown(*board) ? kHidden : kShown);
      page.parse("rows", "row", true);
    }
    ManagerPages::SetText(page, "AddName", ManagerPages::FieldValue(call, refused, "BoardName", {}));
    ManagerPages::SetText(page, "AddRanked", ManagerPages::FieldValue(call, refused, "ProRanked", {}));
    ManagerPages::SetText(page, "AddContent", ManagerPages::FieldValue(call, refused, "BoardContent", {}));
    ManagerPages::FillOptions(page, "kind", KindOptions(),
                              ManagerPages::FieldValue(call, refused, "BoardType", BoardKinds::kNews.type));
    // An empty self, since a new board may go under any top-level board.
    ManagerPages::FillOptions(page, "place", PlaceOptions(boards, {}),
                              ManagerPages::FieldValue(call, refused, "BoardFloat", kTopLevel));
  }, error, !error.empty());
}

// Used both for a stored board and for a refused posted board. In the second case ReadForm has
// kept the id, so the form still edits the same row.
void ShowEdit(ManagerPages& pages, ManagerPages::Call& call, const Board& board, const std::vector<Board>& boards,
              std::string_view error) {
  pages.Show(call, "修改栏目", "board_edit", [&](vexTemplate& page) {
    ManagerPages::SetText(page, "BoardId", board.id);
    ManagerPages::SetText(page, "BoardName", board.name);
    ManagerPages::SetText(page, "BoardContent", board.content);
    page.set_var("BoardRanked", std::to_string(board.ranked));
    const BoardKind* kind = BoardKinds::Find(board.type);
    // A type that Find does not know is passed through unchanged as the selected value.
    ManagerPages::FillOptions(page, "kind", KindOptions(), kind ? kind->type : std::string_view(board.type));
    ManagerPages::FillOptions(page, "place", PlaceOptions(boards, board.id), board.place);
    ManagerPages::FillOptions(page, "display", {{kShown, kShown}, {kHidden, kHidden}},
                              Shown(board) ? kShown : kHidden);
  }, error, !error.empty());
}

// The board the request names; shows the list with a notice when there is none.
std::optional<Board> RequestedBoard(ManagerPages& pages, ManagerPages::Call& call, const std::vector<Board>& boards) {
  // When the board is missing, the list with a 404 has already been written, so the caller must
  // return without writing anything more.
  auto board = FindBoard(boards, call.request.Item("BoardId"));
  if (!board) {
    call.status = 404;
    ShowList(pages, call, "没有这个栏目。");
  }
  return board;
}

}  // namespace

void ManagerBoardPages::List(ManagerPages& pages, ManagerPages::Call& call) { ShowList(pages, call, {}); }

void ManagerBoardPages::EditForm(ManagerPages& pages, ManagerPages::Call& call) {
  const auto boards = ReadBoards(call.connection);
  if (auto board = RequestedBoard(pages, call, boards)) ShowEdit(pages, call, *board, boards, {});
}

void ManagerBoardPages::Add(ManagerPages& pages, ManagerPages::Call& call) {
  const auto boards = ReadBoards(call.connection);
  // An empty self means there is no own id to exclude and no sub-board check.
  Posted posted = ReadForm(call.request, boards, {});
  if (!posted.error.empty()) {
    call.status = 400;
    return ShowList(pages, call, posted.error, true);
  }
  Board& b = posted.board;
  auto& connection = *call.connection;
  BoardRepository repository(call.connection);
  // Add returns the new row's id, which replaces the empty id in b.
  b.id = repository.Add(b);
  // If the tables cannot be made, the row is deleted again and the error rethrown, so a failure
  // leaves no board without tables.
  try {
    CreateModuleTables(connection, b.id, b.type);
  } catch (const std::exception&) {
    repository.Delete(b.id);
    throw;
  }
  // The folders are filled only after the tables exist; this gives every board lacking folders its
  // kind's folders, not only the new one.
  FillFolders(call.connection);
  host::Log(host::LogLevel::kInfo, "board " + b.id + " (" + b.type + ") added from the back office");
  pages.Done(call, kListAddress, "已添加栏目：" + b.name + "。");
}

void ManagerBoardPages::Update(ManagerPages& pages, ManagerPages::Call& call) {
  const auto boards = ReadBoards(call.connection);
  const auto current = RequestedBoard(pages, call, boards);
  if (!current) return;
  Posted posted = ReadForm(call.request, boards, current->id);
  auto& connection = *call.connection;
  // The kinds are compared without regard to case, and only when the form passed, because the
  // posted type is empty otherwise.
  const bool kindChanges = posted.error.empty() && !EqualsNoCase(posted.board.type, current->type);
  // A kind change is refused as long as ContentCount finds any content for the stored board.
  if (kindChanges && BoardRepository(call.connection).ContentCount(*current) > 0) {
    posted.error = "该栏目下还有内容，不能更改类型。";
  }
  if (!posted.error.empty()) {
    call.status = 400;
    // The refused form shows what was posted, not the stored row.
    return ShowEdit(pages, call, posted.board, boards, posted.error);
  }
  const Board& b = posted.board;
  // The row is updated before the tables change, so the stored type already names the new kind.
  BoardRepository(call.connection).Update(b);
  if (kindChanges) {
    // The old tables are dropped only when the old type is a known kind, then the new kind's
    // tables and folders take their place.
    if (BoardKinds::Find(current->type)) DropModuleTables(connection, b.id, current->type);
    CreateModuleTables(connection, b.id, b.type);
    RemoveFolders(connection, b.id);
    FillFolders(call.connection);
    host::Log(host::LogLevel::kInfo, "board " + b.id + " changed from " + current->type + " to " + b.type);
  }
  pages.Done(call, kListAddress, "已保存栏目：" + b.name + "。");
}

void ManagerBoardPages::ToggleDisplay(ManagerPages& pages, ManagerPages::Call& call) {
  const auto boards = ReadBoards(call.connection);
  const auto board = RequestedBoard(pages, call, boards);
  if (!board) return;
  // The flip follows the display value read at the start of this request.
  BoardRepository(call.connection).SetDisplay(board->id, Shown(*board) ? kHidden : kShown);
  pages.Done(call, kListAddress, std::string(Shown(*board) ? "已隐藏栏目：" : "已显示栏目：") + board->name + "。");
}

void ManagerBoardPages::Delete(ManagerPages& pages, ManagerPages::Call& call) {
  const auto boards = ReadBoards(call.connection);
  const auto board = RequestedBoard(pages, call, boards);
  if (!board) return;
  auto& connection = *call.connection;
  BoardRepository repository(call.connection);
  std::string refusal;
  // The checks run in order and the first one that applies is the reason shown: home board,
  // sub-boards, then content without the WithRecords box.
  if (board->isIndex) {
    refusal = "首页栏目不能删除。";
  } else if (HasSubBoards(boards, board->id)) {
    refusal = "该栏目有下级栏目，请先删除或移走下级栏目。";
  } else if (const long long count = repository.ContentCount(*board);
             count > 0 && call.request.Form("WithRecords") != "1") {
    refusal = "该栏目下还有" + std::to_string(count) + "条内容；如确需删除，请勾选“连同内容一起删除”。";
  }
  if (!refusal.empty()) {
    call.status = 409;
    return ShowList(pages, call, refusal);
  }
  const bool withRecords = call.request.Form("WithRecords") == "1";
  // Nothing is removed unless pages.Confirmed returns true.
  if (!pages.Confirmed(call, "删除栏目",
                       "确定删除栏目“" + board->name + "”" + (withRecords ? "（连同其中的内容）" : "") + "吗？",
                       kListAddress)) {
    return;
  }
  // The row goes first, then the tables (only for a module id of a known kind), then the folders.
  repository.Delete(board->id);
  if (IsModuleId(board->id) && BoardKinds::Find(board->type)) DropModuleTables(connection, board->id, board->type);
  RemoveFolders(connection, board->id);
  host::Log(host::LogLevel::kInfo, "board " + board->id + " deleted from the back office");
  pages.Done(call, kListAddress, "已删除栏目：" + board->name + (withRecords ? "（连同其中的内容）。" : "。"));
}

}  // namespace zefra::server
