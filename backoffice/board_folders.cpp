#include "backoffice/board_folders.h"

#include <filesystem>

#include "common/board_kinds.h"
#include "common/common_class.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/site_path.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

void CopyFolderContent(const fs::path& from, const fs::path& to) {
  if (!fs::is_directory(from)) return;
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

BoardFolders::BoardFolders(std::string siteRoot, std::string modId, host::ConnectionPtr connection)
    : siteRoot_(std::move(siteRoot)), modId_(std::move(modId)), connection_(std::move(connection)) {}

std::string BoardFolders::LanguageFolder(const std::string& language) const {
  if (!language.empty() && fs::is_directory(host::MapSitePath(siteRoot_, "/main/" + modId_ + "/" + language))) {
    return host::MapSitePath(siteRoot_, "/main/" + modId_ + "/" + language);
  }
  return host::MapSitePath(siteRoot_, "/main/" + modId_ + "/SysMod");
}

void BoardFolders::FillAll() {
  CopyFolderContent(LanguageFolder("") + "/Common", host::MapSitePath(siteRoot_, "/main/" + modId_ + "/Page/Common"));
  Common_Class common;
  common.setConnection(connection_);
  auto rs = common.OpenRecordset("Select BoardId, BoardType, BoardContent, BoardLan from Board");
  for (; !rs->EOF_(); rs->MoveNext()) {
    FillBoard(rs->Field("BoardId").toText(), rs->Field("BoardType").toText(), rs->Field("BoardContent").toText(),
              rs->Field("BoardLan").toText());
  }
}

void BoardFolders::FillBoard(const std::string& boardId, const std::string& boardType,
                             const std::string& boardContent, const std::string& language) {
  const std::string languageFolder = LanguageFolder(language);
  for (const std::string& target :
       {host::MapSitePath(siteRoot_, "/" + boardId), host::MapSitePath(siteRoot_, "/main/" + modId_ + "/Page/" + boardId)}) {
    fs::create_directories(target);
    FillFolder(target, boardType, boardContent, languageFolder);
  }
}

void BoardFolders::FillFolder(const std::string& target, const std::string& boardType,
                              const std::string& boardContent, const std::string& languageFolder) {
  const BoardKind* kind = BoardKinds::Find(boardType);
  if (!kind || kind->pageSet.empty()) return;
  if (kind == &BoardKinds::kPage) {
    const fs::path pageFolder = fs::path(languageFolder) / kind->pageSet;
    if (!boardContent.empty() && fs::is_regular_file(pageFolder / boardContent)) {
      fs::copy_file(pageFolder / boardContent, fs::path(target) / "PageFile.html",
                    fs::copy_options::overwrite_existing);
    }
    if (fs::is_regular_file(pageFolder / "Default.asp")) {
      fs::copy_file(pageFolder / "Default.asp", fs::path(target) / "Default.asp", fs::copy_options::overwrite_existing);
    }
  } else {
    CopyFolderContent(fs::path(languageFolder) / kind->pageSet, target);
  }
}

}  // namespace zefra
