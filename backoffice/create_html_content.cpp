/*
 * Turns the site's dynamic pages into static .html files, one batch at a time. MainContent uses
 * FindKind to pick a kind from kKinds by operation name, then reads the next rows of that kind
 * after the last Id done. For each row, PageOf builds the address to ask for and the file to
 * write, and SavePage fetches the page through the host's page source and writes it.
 * RecordSavedPages then stores what the saved pages were made from, and gotoNext writes a script
 * that reloads the page for the next batch. Main sets the connection on this object and on
 * common_, and comes before the methods that read through common_.
 */
#include "backoffice/create_html_content.h"

#include <algorithm>
#include <array>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/page_source.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra {

ZEFRA_COMPONENT(CreateHtmlContent, "zefraDll.CreateHtmlContent");

namespace {

// kDone is written when a batch finds no rows left, and kWritten or kFailed follows each row's
// label. kRefused goes to CommonErr when the batch state, the operation or the template id is not
// accepted.
const char* const kDone = "更新完毕";
const char* const kWritten = "......更新成功！<BR>";
const char* const kFailed = "......更新失败！<BR>";
const char* const kRefused = "传递的参数中有非法字符";

// Kinds() hands out this order as the order of a whole run, with each section's category pages
// before its detail pages. List kinds append the board folder id, "i" and the row id to
// pageAddress and save as l_<id>.html; detail kinds append only the row id and save as
// c_<id>.html.
const std::vector<CreateHtmlContent::PageKind> kKinds{{
    {"create_newsinfo_board", "ns_Board", "BoardId", "/Default.asp?NewsInfoContent=", true, "/l_", "正在更新分类：",
     "BoardName"},
    {"create_newsinfo_content", "NewsList", "NewsId", "/NewsDetail.asp?NewsId=", false, "/c_", "正在更新文章：",
     "NewsTitle"},
    {"create_prosinfo_board", "ProBoard", "BoardId", "/Default.asp?ProsInfoContent=", true, "/l_", "正在更新分类：",
     "BoardName"},
    {"create_prosinfo_content", "ProList", "ProId", "/ProsDetail.asp?ProId=", false, "/c_", "正在更新产品：",
     "ProName"},
    {"create_fileinfo_board", "FileBoard", "BoardId", "/Default.asp?ProsInfoContent=", true, "/l_", "正在更新分类：",
     "BoardName"},
    {"create_fileinfo_content", "FileList", "ProId", "/FileDetail.asp?ProId=", false, "/c_", "正在更新产品：",
     "ProName"},
}};

}  // namespace

CreateHtmlContent::CreateHtmlContent()
    : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& CreateHtmlContent::dispatchTable() const { return BuildTable(); }

const DispatchTable& CreateHtmlContent::BuildTable() {
  // A function-local static, built on the first call and shared by every instance; only these
  // three methods can be called through the dispatch table.
  static const DispatchTable table = [] {
    DispatchBuilder<CreateHtmlContent> b("CreateHtmlContent");
    b.method("Main", &CreateHtmlContent::Main)
        .method("MainContent", &CreateHtmlContent::MainContent)
        .method("gotoNext", &CreateHtmlContent::gotoNext);
    return b.build();
  }();
  return table;
}

// The same connection goes to this object and to the shared Common_Class, through which
// MainContent reads its rows and RecordSavedPages stores its records.
Variant CreateHtmlContent::Main(Variant& str) {
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

const std::vector<CreateHtmlContent::PageKind>& CreateHtmlContent::Kinds() { return kKinds; }

const CreateHtmlContent::PageKind* CreateHtmlContent::FindKind(std::string_view operation) {
  // A linear search over the six kinds. It gives nullptr for an unknown operation, which
  // MainContent takes as nothing to do and gotoNext refuses.
  const auto found = std::find_if(kKinds.begin(), kKinds.end(),
                                  [&](const PageKind& kind) { return EqualsNoCase(kind.operation, operation); });
  return found == kKinds.end() ? nullptr : &*found;
}

std::string CreateHtmlContent::TemplateInUse() {
  return common_->GetDataVal("SiteModId", "SysInfo", "SId", "0", "").toText();
}

std::string CreateHtmlContent::PageFolder(std::string_view templateId, std::string_view boardId) {
  return "/main/" + std::string(templateId) + "/Page/" + std::string(boardId);
}

std::vector<CreateHtmlContent::BoardPage> CreateHtmlContent::BoardPages(host::Connection& connection,
                                                                       std::string_view templateId) {
  std::vector<BoardPage> boards;
  for (auto rs = connection.Execute("SELECT BoardId, BoardType, BoardName FROM Board ORDER BY IsDisplay, BoardFloat, "
                                    "ProRanked");
       !rs->EOF_(); rs->MoveNext()) {
    // A link board has no page of its own: every link mode names its address.
    const BoardKind* kind = BoardKinds::Find(rs->Field(1).toText());
    // Only a known kind with an empty page set is skipped; a board type that BoardKinds::Find does
    // not know still gets its default page.
    if (kind && kind->pageSet.empty()) continue;
    const std::string board = rs->Field(0).toText();
    // A board id that fails IsModuleId gets no address, so it never reaches a path.
    boards.push_back({rs->Field(2).toText(),
                      IsModuleId(board) ? std::optional(DefaultPageOf(templateId, board)) : std::nullopt});
  }
  return boards;
}

CreateHtmlContent::PageAddress CreateHtmlContent::DefaultPageOf(std::string_view templateId,
                                                              std::string_view boardId) {
  const std::string folder = PageFolder(templateId, boardId);
  return {folder + "/Default.asp", folder + "/default.html"};
}

// Template "3", board "12", row "45": a list kind asks for
// "/main/3/Page/12/Default.asp?NewsInfoContent=12i45" and saves "/main/3/Page/12/l_45.html", while
// a news detail kind asks for "/main/3/Page/12/NewsDetail.asp?NewsId=45" and saves
// "/main/3/Page/12/c_45.html".
CreateHtmlContent::PageAddress CreateHtmlContent::PageOf(const PageKind& kind, std::string_view templateId,
                                                       std::string_view folderBoard, std::string_view rowId) {
  const std::string folder = PageFolder(templateId, folderBoard);
  std::string target = folder + std::string(kind.pageAddress);
  if (kind.listPage) target.append(folderBoard).append("i");
  target += rowId;
  return {std::move(target), folder + std::string(kind.filePrefix) + std::string(rowId) + ".html"};
}

// The batch state is spliced into a statement and a script: whole numbers only, no blanks or signs.
std::int64_t CreateHtmlContent::WholeNumber(const Variant& value) {
  const std::string text = value.toText();
  // Eighteen digits at most keep the number below the int64 limit of about 9.2e18, so stoll cannot
  // overflow.
  if (!zefra::text::IsDigits(text) || text.size() > 18) common_->CommonErr(kRefused, 0);
  return std::stoll(text);
}

bool CreateHtmlContent::SavePage(const PageAddress& page) {
  if (!pages_) {
    const auto& source = hostContext().pages;
    if (!source) throw Error("static pages are made by a server of the site: this page has no page source");
    // The pages of this generator are one run: what they have in common is made once.
    pages_ = source->ForOneRun();
  }
  host::PageSource::Page made = pages_->Fetch(page.target);
  // Any status but 200 leaves the old file in place and queues the path as failed, so that
  // RecordSavedPages drops its record.
  if (made.status != 200) {
    host::Log(host::LogLevel::kWarning,
              "static page " + page.filePath + " kept: " + page.target + " answered " + std::to_string(made.status));
    failed_.push_back(page.filePath);
    return false;
  }
  // The page arrives in the site's code page, as files on disk are kept: its bytes are written as they came.
  made.body += "\r\n";
  // Written under the name given, which the server tries first; only the folder is matched without regard
  // to letter case: matching a name not there yet would read the whole folder, for every page.
  const std::size_t cut = page.filePath.find_last_of('/');
  const std::string_view folder = std::string_view(page.filePath).substr(0, cut + 1);
  // The pages of a batch mostly share a folder: it is looked up once.
  if (folder != mappedFolder_.first) mappedFolder_ = {std::string(folder), server().MapPath(folder)};
  text::ReplaceFile(mappedFolder_.second + page.filePath.substr(cut + 1), made.body, page.filePath);
  // Nothing reaches the database here: the saved pages wait in saved_ until RecordSavedPages.
  saved_.push_back({page.filePath, page.target, made.known, std::move(made.pageTemplate),
                    std::move(made.templateDigest), std::move(made.reads)});
  return true;
}

void CreateHtmlContent::RecordSavedPages() {
  host::Connection& connection = *common_->connection();
  GenerationRecord::StorePages(connection, saved_);
  GenerationRecord::RemovePages(connection, failed_);
  // Both lists are cleared so that the next batch of the same instance does not store a page
  // twice.
  saved_.clear();
  failed_.clear();
}

void CreateHtmlContent::MainContent(Variant& ClassType, Variant& num_content, Variant& split_content,
                                    Variant& newId, Variant& SiteModId) {
  const PageKind* kind = FindKind(ClassType.toText());
  if (!kind) return;
  const std::int64_t count = WholeNumber(num_content);
  // split_content is only checked here; gotoNext uses its value as the pause.
  WholeNumber(split_content);
  std::int64_t lastId = WholeNumber(newId);
  const std::string templateId = SiteModId.toText();
  if (!IsModuleId(templateId)) common_->CommonErr(kRefused, 0);

  // Takes at most count rows above the last Id done, in Id order. For example, count 20 and newId
  // 100 give the 20 smallest Ids above 100.
  auto rs = common_->OpenRecordset(common_->CheckSQL("Select TOP " + std::to_string(count) + " * from " +
                                                     std::string(kind->table) + " WHERE Id > " +
                                                     std::to_string(lastId) + " Order By Id"));
  // With no rows left, only the done message is written and no script, which ends the chain of
  // reloads.
  if (rs->EOF_()) {
    response().Write(kDone);
    return;
  }
  for (; !rs->EOF_(); rs->MoveNext()) {
    // lastId follows every row read, including skipped or failed ones, so the next batch never
    // takes the same row again.
    lastId = rs->Field("Id").toInteger();
    const std::string folderBoard = rs->Field("oBoardId").toText();
    const std::string rowId = rs->Field(kind->idColumn).toText();
    bool written = false;
    if (IsModuleId(folderBoard) && IsModuleId(rowId)) {
      written = SavePage(PageOf(*kind, templateId, folderBoard, rowId));
    } else {
      host::Log(host::LogLevel::kWarning, std::string(kind->table) + " row " + std::to_string(lastId) +
                                              " skipped: its board or id is not an id");
    }
    response().Write(std::string(kind->caption) + rs->Field(kind->labelColumn).toText() +
                     (written ? kWritten : kFailed));
    // Flushed after each row, so the progress list grows while the batch runs.
    response().Flush();
  }
  rs->Close();
  RecordSavedPages();
  // newId is a reference: it takes the batch's last Id before the script is written from it.
  newId = lastId;
  gotoNext(ClassType, num_content, split_content, newId);
}

void CreateHtmlContent::gotoNext(Variant& ClassType, Variant& num_content, Variant& split_content, Variant& newId) {
  // The script reloads the page with these values: only an operation and whole numbers go into it.
  if (!FindKind(ClassType.toText())) common_->CommonErr(kRefused, 0);
  const std::string count = std::to_string(WholeNumber(num_content));
  const std::string pause = std::to_string(WholeNumber(split_content));
  const std::string last = std::to_string(WholeNumber(newId));
  response().Write("<script language='javascript'>");
  // ClassType create_newsinfo_content with count 20, pause 3 and last 120 gives
  // setTimeout("location.href='?ClassType=create_newsinfo_content&num_content=20&split_content=3&newId=120'",3000):
  // appending "000" turns seconds into milliseconds.
  response().Write("setTimeout(\"location.href='?ClassType=" + ClassType.toText() + "&num_content=" + count +
                   "&split_content=" + pause + "&newId=" + last + "'\"," + pause + "000);");
  response().Write("</script>");
}

}  // namespace zefra
