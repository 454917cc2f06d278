/*
 * Tests that BoardFolders::FillAll gives each board of the Board table a folder under the site
 * root, filled from the page set in the template's SysMod folder that matches the board's type.
 * The type is matched whatever its letter case. The test also checks that the template's own Page
 * folder gets the same set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backoffice/board_folders.h"
#include "host/data/recordset.h"
#include "tests/support/test_host.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so each file is
  // complete before FillAll reads it.
  std::ofstream(file) << text;
}

// A template "1001" with page sets for news and single pages, and boards of
// several kinds, their types written in any letter case.
TEST(BoardFolders, EachBoardTakesThePageSetOfItsKind) {
  testing::TempSite site;
  testing::TestHost page{site.root().string()};
  const fs::path sysMod = site.root() / "main" / "1001" / "SysMod";
  Write(sysMod / "Common" / "style.css", "css");
  Write(sysMod / "NewsInfo" / "Default.asp", "news list");
  Write(sysMod / "NewsInfo" / "NewsDetail.asp", "news detail");
  Write(sysMod / "PageFile" / "Default.asp", "page");
  Write(sysMod / "PageFile" / "AboutUs.html", "about");
  site.connection()->Execute(
      "Insert Into Board (BoardId, BoardType, BoardContent) Values ('13', 'newsinfo', ''), ('12', 'PAGEFILE', "
      "'AboutUs.html'), ('18', 'DiyUrl', '/12'), ('19', 'Unknown', '')");

  // FillAll runs for template "1001" against the rows just inserted; nothing is filled before this
  // call.
  BoardFolders(site.root().string(), "1001", site.connection()).FillAll();

  // A news board gets its set twice: in the site root folder "13" and under the template's Page
  // folder.
  for (const fs::path& folder : {site.root() / "13", site.root() / "main" / "1001" / "Page" / "13"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / "Default.asp")) << folder;
    EXPECT_TRUE(fs::is_regular_file(folder / "NewsDetail.asp")) << folder;
  }
  // For the page board, the file named in BoardContent ("AboutUs.html") is expected as
  // PageFile.html, next to the page set's Default.asp.
  EXPECT_TRUE(fs::is_regular_file(site.root() / "12" / "PageFile.html"));
  EXPECT_TRUE(fs::is_regular_file(site.root() / "12" / "Default.asp"));
  // A link board and a board of unknown type each still get a folder, but an empty one.
  EXPECT_TRUE(fs::is_directory(site.root() / "18"));
  EXPECT_TRUE(fs::is_empty(site.root() / "18"));
  EXPECT_TRUE(fs::is_empty(site.root() / "19"));
  // The Common folder of SysMod is expected to be copied into the template's Page folder as well.
  EXPECT_TRUE(fs::is_regular_file(site.root() / "main" / "1001" / "Page" / "Common" / "style.css"));
}

}  // namespace
}  // namespace zefra
