#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backoffice/generation_record.h"
#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"

namespace zefra {

// Static page generation: asks the site itself for its dynamic pages (the
// page source of the page's host objects: the server rendering in process,
// or a server of the site over HTTP) and saves each answer as an .html file
// beside them, recording what each page was made from (GenerationRecord). A
// run is cut into batches of rows taken in ascending Id order; each batch
// reports every page as it is written and ends with a script that asks for
// the next batch. The position of a run lives only in the address of the
// calling page.
// One instance serves one request on its thread; it holds the page's site
// connection by reference.
class CreateHtmlContent : public Dispatchable, protected host::HostBound {
 public:
  // One kind of static page: its rows, where its page is asked for and where it is saved.
  struct PageKind {
    std::string_view operation;  // lower case
    std::string_view table;
    std::string_view idColumn;     // the row's own id, in the address and the file name
    std::string_view pageAddress;  // after the board folder; the row's id (list pages: oBoardId "i" BoardId) follows
    bool listPage;
    std::string_view filePrefix;  // "/l_" or "/c_"
    std::string_view caption;
    std::string_view labelColumn;
  };
  // Where a page is asked for and where it is saved, both site paths.
  struct PageAddress {
    std::string target;    // with its query
    std::string filePath;
  };

  CreateHtmlContent();
  const DispatchTable& dispatchTable() const override;

  Variant Main(Variant& str);
  void MainContent(Variant& ClassType, Variant& num_content, Variant& split_content, Variant& newId,
                   Variant& SiteModId);
  void gotoNext(Variant& ClassType, Variant& num_content, Variant& split_content, Variant& newId);

  // The page kind an operation name gives, letter case ignored.
  static const PageKind* FindKind(std::string_view operation);
  // Every kind of category and detail page, in the order a whole run makes them.
  static const std::vector<PageKind>& Kinds();
  // The id of the site template in use (SysInfo), "0" when none is recorded.
  std::string TemplateInUse();
  // Fetches `page.target` from the page source; only an answer of status 200
  // replaces the file (written beside it and renamed into place), so a
  // failing page leaves the earlier file. False, logged, when the page failed.
  bool SavePage(const PageAddress& page);
  // Records what the pages saved since the last call were made from, and
  // forgets the pages that failed (a later run makes them again).
  void RecordSavedPages();
  // The page folder of a top-level board: "/main/" template "/Page/" board.
  static std::string PageFolder(std::string_view templateId, std::string_view boardId);
  // A board that has a default page (link boards have none), in the order the boards are listed;
  // `page` is empty for a board whose id is not an id.
  struct BoardPage {
    std::string name;
    std::optional<PageAddress> page;
  };
  static std::vector<BoardPage> BoardPages(host::Connection& connection, std::string_view templateId);
  // A board's default page, and the page of a row of `kind` in top-level board `folderBoard`.
  static PageAddress DefaultPageOf(std::string_view templateId, std::string_view boardId);
  static PageAddress PageOf(const PageKind& kind, std::string_view templateId, std::string_view folderBoard,
                            std::string_view rowId);

 private:
  static const DispatchTable& BuildTable();
  // A whole number of the batch state, or the request is refused.
  std::int64_t WholeNumber(const Variant& value);

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
  std::vector<GenerationRecord::Page> saved_;  // since the last RecordSavedPages
  std::vector<std::string> failed_;            // file paths, likewise
  std::shared_ptr<host::PageSource> pages_;  // of this generator's run, once a page was asked for
  std::pair<std::string, std::string> mappedFolder_;  // the site folder of the last page saved, and its physical path
};

}  // namespace zefra
