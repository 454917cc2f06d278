/*
 * Back-office handlers for the records of a content board: the board chooser, a searchable paged
 * list, the edit form, saving with an optional upload, deletion, and the editor's picture upload,
 * which answers in JSON. FormColumns builds one column list from the kind's fields and the record
 * table's item_ columns. ReadRecord, ReadPosted, ShowEdit and Write all walk that list, so a
 * record's values map is keyed by column name. Save resolves the board, loads the current record,
 * reads the form, keeps or replaces the file, then writes, removing any newly stored upload if the
 * write throws.
 */
#include "server/back_office/manager_content_pages.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/data/catalog.h"
#include "host/data/recordset.h"
#include "host/log.h"
#include "host/site_path.h"
#include "host/text.h"
#include "server/back_office/manager_list_page.h"
#include "server/http/request_decoding.h"
#include "server/repository/content_repository.h"
#include "template/vex_template.h"

namespace fs = std::filesystem;

namespace zefra::server {
namespace {

// Without BoardId this address shows the board chooser; with it, that board's list.
constexpr const char* kBoardsAddress = "/manager/content.asp";
constexpr std::size_t kMaxTitleLength = 200;
constexpr std::size_t kMaxOrderDigits = 6;
constexpr std::string_view kItemPrefix = "item_";
// IsDisplay of a record stores 0 for shown and 1 for hidden, as text in the form and as a number
// in the row.
constexpr const char* kShown = "0";
constexpr const char* kHidden = "1";

std::string ListAddress(const ContentBoard& board) { return std::string(kBoardsAddress) + "?BoardId=" + board.id; }

// A column the edit form shows besides the title, category, flags and file: the kind's own and the item_ columns.
struct FormColumn {
  std::string column;
  std::string label;
  bool multiline = false;
  bool number = false;
  bool html = false;
};

// The kind's fields come first, then the item_ columns in the order ColumnNames returns them.
std::vector<FormColumn> FormColumns(const host::ConnectionPtr& connection, const ContentBoard& board) {
  std::vector<FormColumn> columns;
  for (const ContentField& field : board.kind->fields) {
    columns.push_back(
        {std::string(field.column), std::string(field.label), field.multiline, field.number, field.html});
  }
  if (!board.kind->items) return columns;
  const host::Catalog catalog(connection);
  for (const std::string& name : ContentRepository(connection, board).ColumnNames()) {
    // The prefix is matched without regard to case, and the name must also pass IsModuleId to be
    // shown.
    if (!StartsWithNoCase(name, kItemPrefix) || !IsModuleId(name)) continue;
    const std::string label = catalog.ColumnDescription(board.recordTable(), name);
    // Without a catalog description, the label is the name after the prefix: item_color becomes
    // "color".
    columns.push_back({name, label.empty() ? name.substr(kItemPrefix.size()) : label});
  }
  return columns;
}

// order stays text because it is checked and redrawn as posted, and is only converted by
// std::stoll in Write.
struct Record {
  std::string id, title, category, file;
  bool shown = true;
  bool recommended = false;
  std::string order = "0";
  std::map<std::string, std::string> values;  // by FormColumn::column
};

// Returns nullopt when Find yields no row. Only IsDisplay equal to 0 counts as shown and only
// tuijian equal to 1 as recommended.
std::optional<Record> ReadRecord(const host::ConnectionPtr& connection, const ContentBoard& board,
                                 const std::vector<FormColumn>& columns, const std::string& id) {
  const ContentKind& kind = *board.kind;
  const auto found = ContentRepository(connection, board).Find(id);
  host::Recordset& rs = *found;
  if (rs.EOF_()) return std::nullopt;
  Record record;
  record.id = id;
  record.title = rs.Field(kind.titleColumn).toText();
  record.category = rs.Field(kind.categoryColumn).toText();
  record.file = rs.Field(kind.fileColumn).toText();
  record.shown = rs.Field("IsDisplay").toInteger() == 0;
  record.recommended = rs.Field("tuijian").toInteger() == 1;
  record.order = std::to_string(rs.Field("paixu").toInteger());
  // With an empty column list (as Delete passes), only the fixed fields are read.
  for (const FormColumn& column : columns) record.values[column.column] = rs.Field(column.column).toText();
  return record;
}

// The record as the form posts it; an error message when a field is not acceptable.
struct Posted {
  Record record;
  std::string error;
};

// The record is filled even when refused, so the form can be redrawn as typed. Only the first
// failure becomes the error.
Posted ReadPosted(const host::Request& request, const std::vector<FormColumn>& columns,
                  const std::vector<ContentCategory>& categories, const ContentKind& kind) {
  Posted posted;
  Record& r = posted.record;
  r.title = Trim(request.Form("Title"));
  r.category = request.Form("CategoryId");
  r.shown = request.Form("IsDisplay") != kHidden;
  r.recommended = request.Form("tuijian") == "1";
  r.order = Trim(request.Form("paixu"));
  // An empty order becomes "0", which passes the digit check below.
  if (r.order.empty()) r.order = "0";
  for (const FormColumn& column : columns) {
    const std::string value = request.Form(column.column);
    // Multi-line values keep their whitespace; all others are trimmed.
    r.values[column.column] = column.multiline ? value : Trim(value);
  }
  const bool knownCategory = std::any_of(categories.begin(), categories.end(),
                                         [&](const ContentCategory& c) { return c.id == r.category; });
  if (r.title.empty() || text::Length(r.title) > kMaxTitleLength) {
    posted.error = std::string(kind.titleLabel) + "不能为空，且不超过" + std::to_string(kMaxTitleLength) + "个字符。";
  } else if (!r.category.empty() && !knownCategory) {
    posted.error = "请选择有效的分类。";
  } else if (r.order.size() > kMaxOrderDigits || !text::IsDigits(r.order)) {
    posted.error = "排序须为不超过" + std::to_string(kMaxOrderDigits) + "位的数字。";
  }
  for (const FormColumn& column : columns) {
    const std::string& value = r.values[column.column];
    // A number column is checked only while no earlier error exists and only when filled; an empty
    // one is written as 0.
    if (posted.error.empty() && column.number && !value.empty() && !ParseNumber(value)) {
      posted.error = column.label + "须为数字。";
    }
  }
  return posted;
}

// "　　" per level before a category's name, for the choices of a select.
std::vector<ManagerPages::Option> CategoryOptions(const std::vector<ContentCategory>& categories) {
  std::vector<ManagerPages::Option> options;
  for (const ContentCategory& c : categories) {
    std::string indent;
    for (int i = 0; i < c.depth; ++i) indent += "　　";
    options.push_back({c.id, indent + c.name});
  }
  return options;
}

void SetBoard(vexTemplate& page, const ContentBoard& board) {
  ManagerPages::SetText(page, "BoardId", board.id);
  ManagerPages::SetText(page, "BoardName", board.name);
  ManagerPages::SetText(page, "BoardKind", board.kind->label);
  ManagerPages::SetText(page, "TitleLabel", board.kind->titleLabel);
}

void ShowBoards(ManagerPages& pages, ManagerPages::Call& call, std::string_view error) {
  const auto boards = ContentBoard::All(call.connection);
  pages.Show(call, "内容管理", "content_boards", [&](vexTemplate& page) {
    page.set_block("content", "row", "rows");
    page.set_var("rows", "");
    for (const ContentBoard& board : boards) {
      SetBoard(page, board);
      page.parse("rows", "row", true);
    }
    page.set_block("content", "none", "noneList");
    page.set_var("noneList", "");
    // The "none" block is parsed only when there are no content boards.
    if (boards.empty()) page.parse("noneList", "none");
  }, error, !error.empty());
}

// The address of the list's page `number` with the search kept, HTML-escaped for an attribute.
std::string PageAddress(const ContentBoard& board, const std::string& search, std::int64_t number) {
  std::string address = ListAddress(board) + "&page=" + std::to_string(number);
  if (!search.empty()) address += "&q=" + PercentEncode(text::ToCp936(search), false);
  return ManagerPages::Escape(address);
}

void ShowList(ManagerPages& pages, ManagerPages::Call& call, const ContentBoard& board) {
  const ContentKind& kind = *board.kind;
  const std::string search = Trim(call.request.QueryString("q"));
  const auto list = ContentRepository(call.connection, board).List(search);
  host::Recordset& rs = *list;
  // The page size is set before ManagerListPage reads the count, and the cursor moves only for
  // page 2 and beyond.
  rs.setPageSize(ManagerListPage::kPerPage);
  const ManagerListPage listPage(call.request, rs.RecordCount());
  if (listPage.number() > 1) rs.setAbsolutePage(listPage.number());

  std::map<std::string, std::string> categoryNames;
  for (const ContentCategory& c : board.Categories(call.connection)) categoryNames[c.id] = c.name;
  pages.Show(call, std::string(kind.label) + "管理：" + board.name, "content_list", [&](vexTemplate& page) {
    SetBoard(page, board);
    ManagerPages::SetText(page, "Search", search);
    page.set_block("content", "row", "rows");
    page.set_var("rows", "");
    // Stops after kPerPage rows or at the end of the set. The fields are read by position: 0 id, 1
    // title, 2 category, 3 display, and 4 the date when the kind has a date column.
    for (int n = 0; n < ManagerListPage::kPerPage && !rs.EOF_(); ++n, rs.MoveNext()) {
      const std::string id = rs.Field(0).toText();
      ManagerPages::SetText(page, "RecordId", id);
      // The id is percent-encoded for the link and then escaped for the attribute.
      page.set_var("RecordAddressId", ManagerPages::Escape(PercentEncode(text::ToCp936(id), false)));
      ManagerPages::SetText(page, "RecordTitle", rs.Field(1).toText());
      const auto category = categoryNames.find(rs.Field(2).toText());
      // A category id with no name in this board shows as empty.
      ManagerPages::SetText(page, "RecordCategory", category == categoryNames.end() ? "" : category->second);
      page.set_var("RecordShown", rs.Field(3).toInteger() == 0 ? "显示" : "隐藏");
      ManagerPages::SetText(page, "RecordDate", kind.dateColumn.empty() ? "" : rs.Field(4).toText());
      page.parse("rows", "row", true);
    }
    listPage.SetLinks(page, [&](std::int64_t number) { return PageAddress(board, search, number); });
  });
}

std::string SiteRoot() { return host::CurrentContext().server->siteRoot(); }

// The thumbnail of a record's current picture, as HTML: the stored thumbnail, else (a picture stored
// before thumbnails were made) the picture itself drawn small; nothing for a file that is no picture.
std::string ThumbnailOf(const std::string& address) {
  const std::string thumbnail = ManagerUpload::ThumbnailAddress(address);
  std::error_code ec;
  const bool ours = StartsWithNoCase(address, ManagerUpload::kFolder) && address.find("..") == std::string::npos;
  const bool made = ours && fs::is_regular_file(host::MapSitePath(SiteRoot(), thumbnail), ec);
  if (!made && !ManagerUpload::IsPictureName(address)) return {};
  return "<img class=\"thumbnail\" src=\"" + ManagerPages::Escape(made ? thumbnail : address) + "\" alt=\"当前图片\">";
}

void ShowEdit(ManagerPages& pages, ManagerPages::Call& call, const ContentBoard& board,
              const std::vector<FormColumn>& columns, const Record& record, std::string_view error) {
  const ContentKind& kind = *board.kind;
  const auto categories = board.Categories(call.connection);
  const std::uint64_t maxBytes = host::CurrentContext().server->config().server.maxUploadBytes;
  // An empty id means a new record, and the title says "add".
  const std::string title = (record.id.empty() ? "添加" : "修改") + std::string(kind.label);
  pages.Show(call, title, "content_edit", [&](vexTemplate& page) {
    SetBoard(page, board);
    ManagerPages::SetText(page, "RecordId", record.id);
    ManagerPages::SetText(page, "RecordTitle", record.title);
    ManagerPages::SetText(page, "RecordOrder", record.order);
    page.set_var("Recommended", record.recommended ? " checked" : "");
    ManagerPages::FillOptions(page, "category", CategoryOptions(categories), record.category);
    ManagerPages::FillOptions(page, "display", {{kShown, "显示"}, {kHidden, "隐藏"}}, record.shown ? kShown : kHidden);
    // Each block gets its own list variable, cleared first, so columns append to the right
    // section.
    for (const char* block : {"line", "area", "rich"}) {
      const std::string list = std::string(block) + "List";
      page.set_block("content", block, list);
      page.set_var(list, "");
    }
    for (const FormColumn& column : columns) {
      ManagerPages::SetText(page, "FieldName", column.column);
      ManagerPages::SetText(page, "FieldLabel", column.label);
      const auto value = record.values.find(column.column);
      ManagerPages::SetText(page, "FieldValue", value == record.values.end() ? "" : value->second);
      // A body follows the other text areas, in the editor's block.
      page.parse(column.multiline ? "areaList" : "lineList",
                 column.html ? "rich" : column.multiline ? "area" : "line", true);
    }
    ManagerPages::SetText(page, "FileLabel", kind.fileLabel);
    ManagerPages::SetText(page, "MaxSize", ManagerUpload::SizeText(maxBytes));
    // Only kinds that accept pictures restrict the file chooser to images.
    page.set_var("FileAccept", kind.accepts == ManagerUpload::Accepts::kPictures ? "image/*" : "");
    page.set_block("content", "current", "currentFile");
    page.set_var("currentFile", "");
    // The current-file block appears only when the record has a file.
    if (!record.file.empty()) {
      ManagerPages::SetText(page, "FileAddress", record.file);
      page.set_var("FileThumbnail", ThumbnailOf(record.file));
      page.parse("currentFile", "current");
    }
  }, error, !error.empty());
}

// Removes a file stored for a save that then failed; the failure itself is what the caller hears of.
void RemoveStored(const std::string& address) {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing over the write's exception; it is
  // only logged.
  fs::remove(host::MapSitePath(SiteRoot(), address), ec);
  if (ec) host::Log(host::LogLevel::kWarning, "cannot remove the unused upload " + address + ": " + ec.message());
}

// Save returns the row's id, a new one when record.id is empty. The callback fills the row's
// fields, including every form column.
void Write(const host::ConnectionPtr& connection, const ContentBoard& board, const std::vector<FormColumn>& columns,
           Record& record) {
  const ContentKind& kind = *board.kind;
  record.id = ContentRepository(connection, board).Save(record.id, record.category, record.title,
                                                        [&](host::Recordset& rs) {
    rs.SetField(kind.titleColumn, record.title);
    rs.SetField(kind.categoryColumn, record.category);
    rs.SetField(kind.fileColumn, record.file);
    rs.SetField("IsDisplay", record.shown ? 0 : 1);
    rs.SetField("tuijian", record.recommended ? 1 : 0);
    // ReadPosted has allowed only one to six digits here, so std::stoll cannot throw.
    rs.SetField("paixu", std::stoll(record.order));
    for (const FormColumn& column : columns) {
      const std::string& value = record.values[column.column];
      if (column.number) {
        rs.SetField(column.column, value.empty() ? Variant(0) : Variant(*ParseNumber(value)));
      } else {
        rs.SetField(column.column, value);
      }
    }
  });
}

}  // namespace

// Public so the category pages resolve boards the same way. On a miss the chooser is already
// written with 404, so callers must return.
std::optional<ContentBoard> ManagerContentPages::RequestedBoard(ManagerPages& pages, ManagerPages::Call& call) {
  auto board = ContentBoard::Find(call.connection, call.request.Item("BoardId"));
  if (!board) {
    call.status = 404;
    ShowBoards(pages, call, "没有这个内容栏目。");
  }
  return board;
}

void ManagerContentPages::List(ManagerPages& pages, ManagerPages::Call& call) {
  // A request without BoardId in the query gets the board chooser, not an error.
  if (call.request.QueryString("BoardId").empty()) return ShowBoards(pages, call, {});
  if (auto board = RequestedBoard(pages, call)) ShowList(pages, call, *board);
}

void ManagerContentPages::EditForm(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = RequestedBoard(pages, call);
  if (!board) return;
  const auto columns = FormColumns(call.connection, *board);
  const std::string id = call.request.QueryString("Id");
  // An empty Id opens a blank form: shown, not recommended, order "0".
  if (id.empty()) return ShowEdit(pages, call, *board, columns, Record{}, {});
  const auto record = ReadRecord(call.connection, *board, columns, id);
  if (!record) {
    call.status = 404;
    return pages.ShowNotice(call, "内容管理", "没有这条内容。", true, ListAddress(*board));
  }
  ShowEdit(pages, call, *board, columns, *record, {});
}

void ManagerContentPages::Save(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = RequestedBoard(pages, call);
  if (!board) return;
  const ContentKind& kind = *board->kind;
  const auto columns = FormColumns(call.connection, *board);
  const std::string id = call.request.Form("Id");
  std::optional<Record> current;
  // An Id that names no record of this board is refused before the form is read.
  if (!id.empty() && !(current = ReadRecord(call.connection, *board, columns, id))) {
    call.status = 404;
    return pages.ShowNotice(call, "内容管理", "没有这条内容。", true, ListAddress(*board));
  }
  Posted posted = ReadPosted(call.request, columns, board->Categories(call.connection), kind);
  Record& record = posted.record;
  record.id = id;
  // An existing file is kept unless RemoveFile is "1". A new record starts with no file, since the
  // form posts none.
  if (current && call.request.Form("RemoveFile") != "1") record.file = current->file;
  std::string stored, storedThumbnail;
  const host::PostedFile* upload = call.request.File("Upload");
  // An upload is stored only when the form has passed, so a refused form never leaves a stored
  // file; a refused upload becomes the form's error.
  if (posted.error.empty() && upload && !upload->fileName.empty()) {
    const host::SiteConfig& config = host::CurrentContext().server->config();
    const auto result =
        ManagerUpload::Store(SiteRoot(), *upload, kind.accepts, config.server.maxUploadBytes, config.uploads);
    if (result.refusal.empty()) {
      stored = record.file = result.address;
      storedThumbnail = result.thumbnail;
      // The size column, when the kind has one, records the size of the file just stored.
      if (!kind.sizeColumn.empty()) record.values[std::string(kind.sizeColumn)] = ManagerUpload::SizeText(result.size);
    } else {
      posted.error = result.refusal;
    }
  }
  if (!posted.error.empty()) {
    call.status = 400;
    return ShowEdit(pages, call, *board, columns, record, posted.error);
  }
  // If the write throws, both the file and its thumbnail stored by this request are removed before
  // the exception is rethrown.
  try {
    Write(call.connection, *board, columns, record);
  } catch (const std::exception&) {
    for (const std::string& address : {stored, storedThumbnail}) {
      if (!address.empty()) RemoveStored(address);
    }
    throw;
  }
  host::Log(host::LogLevel::kInfo, std::string(kind.board.type) + " record " + record.id + " of board " + board->id +
                                       (id.empty() ? " added" : " saved") + " from the back office");
  pages.Done(call, ListAddress(*board), "已保存" + std::string(kind.label) + "：" + record.title + "。");
}

void ManagerContentPages::Delete(ManagerPages& pages, ManagerPages::Call& call) {
  const auto board = RequestedBoard(pages, call);
  if (!board) return;
  const std::string id = call.request.Form("Id");
  // An empty column list is enough, since only the title is needed for the confirmation text.
  const auto record = id.empty() ? std::nullopt : ReadRecord(call.connection, *board, {}, id);
  if (!record) {
    call.status = 404;
    return pages.ShowNotice(call, "内容管理", "没有这条内容。", true, ListAddress(*board));
  }
  const std::string what = std::string(board->kind->label) + "“" + record->title + "”";
  // Nothing is deleted unless pages.Confirmed returns true.
  if (!pages.Confirmed(call, "删除内容", "确定删除" + what + "吗？", ListAddress(*board))) return;
  ContentRepository(call.connection, *board).Delete(id);
  host::Log(host::LogLevel::kInfo, "record " + id + " of board " + board->id + " deleted from the back office");
  pages.Done(call, ListAddress(*board), "已删除" + what + "。");
}

// Answers with either address and thumbnail, or an error with status 400. It always accepts
// pictures only, whatever the board's kind.
void ManagerContentPages::EditorPicture(ManagerPages&, ManagerPages::Call& call) {
  call.contentType = "application/json";
  nlohmann::json answer;
  const host::PostedFile* upload = call.request.File("Upload");
  if (!upload || upload->fileName.empty()) {
    answer["error"] = "请选择要插入的图片。";
  } else {
    const host::SiteConfig& config = host::CurrentContext().server->config();
    const auto result = ManagerUpload::Store(SiteRoot(), *upload, ManagerUpload::Accepts::kPictures,
                                             config.server.maxUploadBytes, config.uploads);
    if (result.refusal.empty()) {
      answer["address"] = result.address;
      answer["thumbnail"] = result.thumbnail;
    } else {
      answer["error"] = result.refusal;
    }
  }
  if (answer.contains("error")) call.status = 400;
  // ASCII only: the answer is read as UTF-8 whatever the pages' code page.
  call.response.Write(answer.dump(-1, ' ', true));
}

}  // namespace zefra::server
