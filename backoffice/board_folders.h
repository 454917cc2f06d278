#pragma once
#include <string>

#include "host/data/connection.h"

namespace zefra {

// Builds the page folders of a site from its template, as choosing a template
// does: for every board the folder "/<BoardId>/" at the site root
// and the folder "/main/<ModId>/Page/<BoardId>/" receive the page set of the
// board's type from the board's language folder ("SysMod" by default); the
// template's shared files go to "/main/<ModId>/Page/Common/". Each board takes
// the page set of its kind (BoardKinds: the type matched without regard to
// letter case). Boards go in menu order. Runs on the caller's thread, with the
// connection it is given.
class BoardFolders {
 public:
  enum class Mode {
    kInstall,  // a template just installed: folders already there stay untouched; "SysMod" for every board;
               // the single page's template copied as it is
    kSwitch,   // switching templates: folders already there stay untouched; the board's language folder;
               // PageFile.html is the page template's text and a line break
    kRebuild,  // as kSwitch, but every board folder is first deleted with its content
  };

  BoardFolders(std::string siteRoot, std::string modId, host::ConnectionPtr connection);
  void FillAll(Mode mode = Mode::kInstall);

 private:
  void FillBoard(Mode mode, const std::string& boardId, const std::string& boardType, const std::string& boardContent,
                 const std::string& language);
  void FillFolder(Mode mode, const std::string& target, const std::string& boardType,
                  const std::string& boardContent, const std::string& languageFolder);
  std::string LanguageFolder(const std::string& language) const;

  std::string siteRoot_;
  std::string modId_;
  host::ConnectionPtr connection_;
};

}  // namespace zefra
