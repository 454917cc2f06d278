/*
 * Plans, makes and finalises static page generation against the generation record. The planning
 * step, Whole or Changed, lists every current site page through SitePages. It marks recorded files
 * that no longer correspond to a page for removal and captures the site's row state. Changed then
 * narrows the list to pages that are new, retargeted, or hit by a template or row change.
 * MakePages saves the planned pages and records them. Finish removes stale files, drops their
 * records, and stores the captured state. The calls must come in the order plan, make, finish,
 * because Finish stores the state read at planning.
 */
#include "backoffice/changed_pages.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// Suffixes appended to a page's caption in the progress line, chosen by whether SavePage reported
// success.
const char* const kWritten = "......更新成功！";
const char* const kFailed = "......更新失败！";

// Only generated files are ever removed: an .html file in a page folder.
bool IsGeneratedFile(std::string_view filePath) {
  // Both ends are matched case-insensitively and no ".." may appear anywhere. For example,
  // "/main/x/Page/a.html" passes, while "/main/../a.html" and "/other/a.html" do not.
  return StartsWithNoCase(filePath, "/main/") && EndsWithNoCase(filePath, ".html") &&
         filePath.find("..") == std::string_view::npos;
}

}  // namespace

std::vector<ChangedPages::Page> ChangedPages::SitePages(host::Connection& connection, std::string_view templateId) {
  std::vector<Page> pages;
  // Board pages come first, and a board whose page is empty (a link board) contributes nothing.
  for (auto& board : CreateHtmlContent::BoardPages(connection, templateId)) {
    if (board.page) pages.push_back({std::move(*board.page), "正在更新栏目：" + board.name});
  }
  for (const auto& kind : CreateHtmlContent::Kinds()) {
    // Names from the engine's own table of kinds, never from a request.
    auto rs = connection.Execute("SELECT oBoardId, " + std::string(kind.idColumn) + ", " +
                                 std::string(kind.labelColumn) + " FROM " + std::string(kind.table) + " ORDER BY Id");
    // Within each kind, rows come in Id order; the column holding the board id supplies the
    // folder, and the id column supplies the row.
    for (; !rs->EOF_(); rs->MoveNext()) {
      const std::string folderBoard = rs->Field(0).toText();
      const std::string rowId = rs->Field(1).toText();
      // Both values end up in the page's address, so a row failing IsModuleId for either is
      // skipped silently.
      if (!IsModuleId(folderBoard) || !IsModuleId(rowId)) continue;
      pages.push_back({CreateHtmlContent::PageOf(kind, templateId, folderBoard, rowId),
                       std::string(kind.caption) + rs->Field(2).toText()});
    }
  }
  return pages;
}

namespace {

// Every page of the site to make, and the recorded pages no longer on it to remove.
ChangedPages::Plan WholeAgainst(host::Connection& connection, std::string_view templateId,
                                const std::vector<GenerationRecord::Page>& recorded) {
  ChangedPages::Plan plan;
  plan.state = GenerationRecord::ReadState(connection);
  plan.make = ChangedPages::SitePages(connection, templateId);
  // The count is taken before Changed filters `make`, so it stays the number of pages on the whole
  // site.
  plan.sitePages = plan.make.size();
  // The views point into the strings held by plan.make; they are used only inside this function,
  // before `plan` is returned.
  std::set<std::string_view> onSite;
  for (const auto& page : plan.make) onSite.insert(page.address.filePath);
  for (const auto& page : recorded) {
    // A recorded file path with no current page is scheduled for removal; Finish decides whether
    // it is actually deleted.
    if (!onSite.contains(page.filePath)) plan.remove.push_back(page.filePath);
  }
  return plan;
}

}  // namespace

ChangedPages::Plan ChangedPages::Whole(host::Connection& connection, std::string_view templateId) {
  return WholeAgainst(connection, templateId, GenerationRecord::RecordedPages(connection));
}

ChangedPages::Plan ChangedPages::Changed(host::Connection& connection, host::PageSource& source,
                                         std::string_view templateId) {
  // Read before any page is made: a change while the run goes on is found by the next run.
  const GenerationRecord::State recordedState = GenerationRecord::RecordedState(connection);
  std::vector<GenerationRecord::Page> recordedPages = GenerationRecord::RecordedPages(connection);
  Plan plan = WholeAgainst(connection, templateId, recordedPages);
  // With no recorded state there is nothing to compare, so the whole plan is returned and every
  // page is made.
  if (recordedState.empty()) return plan;
  const GenerationRecord::Changes changes = GenerationRecord::Compare(recordedState, plan.state);

  std::map<std::string, GenerationRecord::Page> recorded;
  std::map<std::string, bool> templateChanged;
  for (auto& page : recordedPages) {
    // Each template's digest is computed once and cached by name; pages whose template is not
    // known never consult the source.
    if (page.known && !templateChanged.contains(page.pageTemplate)) {
      templateChanged[page.pageTemplate] = source.TemplateDigest(page.pageTemplate) != page.templateDigest;
    }
    std::string filePath = page.filePath;
    // If two records share a file path, emplace keeps the first one.
    recorded.emplace(std::move(filePath), std::move(page));
  }
  std::vector<Page> make;
  for (Page& page : plan.make) {
    const auto found = recorded.find(page.address.filePath);
    // A page is made again when it was never recorded, when its target differs, when its known
    // template's digest changed, or when GenerationRecord::Affected matches it against the row
    // changes.
    const bool again = found == recorded.end() || found->second.target != page.address.target ||
                       (found->second.known && templateChanged[found->second.pageTemplate]) ||
                       GenerationRecord::Affected(found->second, changes);
    if (again) make.push_back(std::move(page));
  }
  plan.make = std::move(make);
  return plan;
}

int ChangedPages::MakePages(CreateHtmlContent& generator, std::span<const Page> pages,
                            const std::function<void(const std::string& line, bool written)>& report) {
  int failures = 0;
  for (const Page& page : pages) {
    // A failed page is counted and reported but does not stop the loop.
    const bool written = generator.SavePage(page.address);
    if (!written) ++failures;
    report(page.caption + (written ? kWritten : kFailed), written);
  }
  // The saved pages are recorded once after the whole batch, whether or not some failed.
  generator.RecordSavedPages();
  return failures;
}

void ChangedPages::Finish(host::Connection& connection, const host::Server& server, const Plan& plan) {
  std::vector<std::string> removed;
  for (const std::string& filePath : plan.remove) {
    // A path outside generated pages is never deleted and stays out of `removed`, so its record is
    // kept.
    if (!IsGeneratedFile(filePath)) {
      host::Log(host::LogLevel::kWarning, "generation record names " + filePath + ", not a generated page: left");
      continue;
    }
    std::error_code error;
    // An Error thrown while mapping or removing is converted into a permission error, so it
    // follows the same keep-the-record path as a failed removal.
    try {
      fs::remove(server.MapPath(filePath), error);
    } catch (const Error& e) {
      error = std::make_error_code(std::errc::permission_denied);
      host::Log(host::LogLevel::kWarning, "static page " + filePath + ": " + e.what());
    }
    if (error) {
      // Its record stays, so that the next run tries again.
      host::Log(host::LogLevel::kWarning, "static page " + filePath + " of a removed record not removed: " +
                                              error.message());
      continue;
    }
    removed.push_back(filePath);
  }
  // Only paths actually removed lose their records, and the plan's state is stored afterwards; the
  // next Changed run then compares against this state.
  GenerationRecord::RemovePages(connection, removed);
  GenerationRecord::StoreState(connection, plan.state);
}

}  // namespace zefra
