/*
 * Builds a site's page folders from a template's files on disk, reading the boards from the Board
 * table. FillAll first copies the shared Common folder, then walks the boards in BoardFloat,
 * ProRanked order and hands each valid id to FillBoard. FillBoard picks the source language folder
 * and fills two targets per board: "/<BoardId>" at the site root and
 * "/main/<ModId>/Page/<BoardId>". FillFolder looks up the board's kind. The single-page kind gets
 * one template as PageFile.html plus Default.asp, and any other kind gets its whole page-set
 * folder copied. The Mode decides whether existing folders are deleted, skipped or kept.
 */
#include "backoffice/board_folders.h"

#include <filesystem>

#include "common/board_kinds.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/log.h"
#include "host/site_path.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// A page template named by a board: one file of the page set, no path.
bool IsPageFileName(const std::string& name) {
  // The board's content column is joined onto the page-set folder, so it is accepted only as a
  // bare file name: empty, "." and "..", and anything with a slash or backslash, are refused.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// A missing source folder leaves the target untouched and uncreated. Files already in `to` are
// overwritten, and files that exist only in `to` stay.
void CopyFolderContent(const fs::path& from, const fs::path& to) {
  if (!fs::is_directory(from)) return;
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

BoardFolders::BoardFolders(std::string siteRoot, std::string modId, host::ConnectionPtr connection)
    : siteRoot_(std::move(siteRoot)), modId_(std::move(modId)), connection_(std::move(connection)) {}

std::string BoardFolders::LanguageFolder(const std::string& language) const {
  // The board's own language folder is used only when the language passes IsModuleId and that
  // folder exists; otherwise the template's SysMod folder is the source.
  if (IsModuleId(language) && fs::is_directory(host::MapSitePath(siteRoot_, "/main/" + modId_ + "/" + language))) {
    return host::MapSitePath(siteRoot_, "/main/" + modId_ + "/" + language);
  }
  return host::MapSitePath(siteRoot_, "/main/" + modId_ + "/SysMod");
}

void BoardFolders::FillAll(Mode mode) {
  // The shared files are copied once, before any board, and always from LanguageFolder(""),
  // whatever the mode.
  CopyFolderContent(LanguageFolder("") + "/Common", host::MapSitePath(siteRoot_, "/main/" + modId_ + "/Page/Common"));
  Common_Class common;
  common.setConnection(connection_);
  auto rs = common.OpenRecordset(
      "Select BoardId, BoardType, BoardContent, BoardLan from Board Order By BoardFloat,ProRanked");
  for (; !rs->EOF_(); rs->MoveNext()) {
    // A board id becomes a folder name.
    const std::string boardId = rs->Field("BoardId").toText();
    // The id becomes a path component of both targets, so a row that fails IsModuleId is logged
    // and gets no folder.
    if (!IsModuleId(boardId)) {
      host::Log(host::LogLevel::kWarning, "board folders: board id '" + boardId + "' is no id, skipped");
      continue;
    }
    FillBoard(mode, boardId, rs->Field("BoardType").toText(), rs->Field("BoardContent").toText(),
              rs->Field("BoardLan").toText());
  }
}

void BoardFolders::FillBoard(Mode mode, const std::string& boardId, const std::string& boardType,
                             const std::string& boardContent, const std::string& language) {
  // An install ignores the board's language column and passes an empty language; switching and
  // rebuilding honour it.
  const std::string languageFolder = LanguageFolder(mode == Mode::kInstall ? std::string() : language);
  for (const std::string& target :
       {host::MapSitePath(siteRoot_, "/" + boardId), host::MapSitePath(siteRoot_, "/main/" + modId_ + "/Page/" + boardId)}) {
    // Only kRebuild deletes a target. In the other modes an existing target is skipped whole, so a
    // board folder a site already has is never refilled.
    if (mode == Mode::kRebuild) {
      fs::remove_all(target);
    } else if (fs::exists(target)) {
      continue;
    }
    fs::create_directories(target);
    FillFolder(mode, target, boardType, boardContent, languageFolder);
  }
}

void BoardFolders::FillFolder(Mode mode, const std::string& target, const std::string& boardType,
                              const std::string& boardContent, const std::string& languageFolder) {
  const BoardKind* kind = BoardKinds::Find(boardType);
  // An unknown type or a kind with no page set leaves the freshly created target empty.
  if (!kind || kind->pageSet.empty()) return;
  if (kind == &BoardKinds::kPage) {
    const fs::path pageFolder = fs::path(languageFolder) / kind->pageSet;
    // Both checks must hold: a bare name and an existing regular file in the page-set folder.
    const bool pageTemplate = IsPageFileName(boardContent) && fs::is_regular_file(pageFolder / boardContent);
    if (mode == Mode::kInstall) {
      if (pageTemplate) {
        fs::copy_file(pageFolder / boardContent, fs::path(target) / "PageFile.html",
                      fs::copy_options::overwrite_existing);
      }
    } else {
      // When switching or rebuilding, PageFile.html is always rewritten: the template's text plus
      // CRLF, or just CRLF when no template matched.
      const std::string page = (fs::path(target) / "PageFile.html").string();
      const std::string content =
          pageTemplate ? text::ReadFileBytes((pageFolder / boardContent).string(), boardContent) : std::string();
      text::ReplaceFile(page, content + "\r\n", "PageFile.html");
    }
    // Default.asp is copied in every mode when the page set has one, independent of whether a
    // template matched.
    if (fs::is_regular_file(pageFolder / "Default.asp")) {
      fs::copy_file(pageFolder / "Default.asp", fs::path(target) / "Default.asp", fs::copy_options::overwrite_existing);
    }
  } else {
    CopyFolderContent(fs::path(languageFolder) / kind->pageSet, target);
  }
}

}  // namespace zefra
