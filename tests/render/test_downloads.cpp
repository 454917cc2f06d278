/*
 * Tests the download-module tags of WebFunction: the category tag, the file list and the file
 * detail, all rendered from module 7 that the fixture builds through ModuleSite. The constructor
 * creates the categories and files and stores two small templates that print one field per row.
 * With them, most expectations are short separated lists of ids or links rather than whole pages.
 * fileTag gives a fresh tag the module id, type, selection string and template key. Each test then
 * sets the request, session, link mode or tag parameters before it calls a render method.
 */
#include <gtest/gtest.h>

#include "host/core/error.h"
#include "host/data/catalog.h"
#include "tests/support/module_site.h"

using namespace zefra;
using zefra::testing::ModuleSite;

namespace {

// The default templates join their pieces with CR LF, so the expected HTML below is built from
// this constant.
constexpr const char* kCrLf = "\r\n";

// Download module 7: categories 31 and 32 at the top, 33 under 32; three
// shown files and a hidden one, with one extra parameter.
struct DownloadTest : ::testing::Test, ModuleSite {
  DownloadTest() {
    // board() has to run first, because the statements below alter and fill FileBoard7 and
    // FileList7.
    board("7", "FileInfo", "下载中心");
    // Board_OrderBy puts 31 before 32 although 32 is inserted first. IsDisplay 1 hides F4 from
    // every list, tuijian marks F1 and F3, and the ProClk values 10, 3, 0 and 0 are the starting
    // view counts the detail tests check.
    exec(
        "ALTER TABLE FileList7 ADD COLUMN item_Version TEXT DEFAULT '';"
        "INSERT INTO FileBoard7 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('32','驱动','0',2),('31','手册','0',1),('33','旧驱动','32',3);"
        "INSERT INTO FileList7 (Id, ProId, ProBoardId, ProName, ProContent, ProSize, CreateTime, UpdTime, IsDisplay, "
        "tuijian, paixu, ProClk, item_Version) VALUES "
        "(1,'F1','31','Manual','<p>M</p>','1.2MB','2026-03-01 10:00:00','2026-06-01 10:00:00',0,1,1,10,'1.0'),"
        "(2,'F2','32','Driver','<p>D</p>','2.5MB','2026-03-02 09:30:00','2026-06-02 08:00:00',0,0,1,3,'2.1'),"
        "(3,'F3','33','Old driver','<p>O</p>','0.5MB','2025-01-01 00:00:00','2025-01-01 00:00:00',0,1,0,0,''),"
        "(4,'F4','31','Hidden','<p>H</p>','1KB','2026-01-01 00:00:00','2026-01-01 00:00:00',1,0,0,0,'');");
    // The column description is the label the detail view prints before the extra parameter's
    // value, as in the parameters row of FileDefaultTemplate.
    host::Catalog(site.connection()).SetColumnDescription("FileList7", "item_Version", "版本");
    storedTemplate("ids", "<!-- BEGIN ProsInfo_List -->{ProId},<!-- END ProsInfo_List -->");
    storedTemplate("urls", "<!-- BEGIN ProsInfo_Board -->{TitUrl};<!-- END ProsInfo_Board -->");
  }

  // An empty templateKey leaves mod_Content empty, which selects the tag's default template.
  std::unique_ptr<WebFunction> fileTag(const char* selection, const char* templateKey = "") {
    auto t = tag();
    t->SiteBoardId = "7";
    t->SiteBoardType = "FileInfo";
    t->ProsInfoContent = selection;
    t->mod_Content = templateKey;
    return t;
  }

  std::string ids(const char* selection) { return fileTag(selection, "ids")->c_FileInfo_List().toText(); }
};

// Selection "0" lists only the top-level categories, so 33 under 32 is missing, in Board_OrderBy
// order 31 then 32.
TEST_F(DownloadTest, CategoryTagDefaultTemplate) {
  auto row = [](const std::string& id, const std::string& name) {
    return std::string(kCrLf) + "<td align=\"center\" height=\"25\" BgColor=\"\" background=\"\">" + kCrLf +
           "<a href=\"/7/Default.asp?ProBoardId=" + id + "\" target=\"\">" + name + "</a></td>" + kCrLf;
  };
  EXPECT_EQ(
      fileTag("0")->c_FileInfo_Board().toText(),
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"><tr>") +
          kCrLf + row("31", "手册") + row("32", "驱动") + kCrLf + "</tr></table>" + kCrLf);
}

TEST_F(DownloadTest, FallbackRowsLinkInTheirOwnRewrittenForm) {
  // Mode "2" turns the category tag's own row links into the rewritten FileDetail form.
  linkMode("2");
  EXPECT_EQ(fileTag("0", "urls")->c_FileInfo_Board().toText(),
            "/FileDetail_ProId_7_31.aspx;/FileDetail_ProId_7_32.aspx;");
  // Category 31 has no sub-categories, so with ProsInfoType "1" the tag falls back to listing 31
  // and its sibling 32, and these fallback rows link in the NewsDetail form instead.
  page.request().addQuery("ProBoardId", "31");
  auto fallback = fileTag("0", "urls");
  fallback->ProsInfoType = "1";
  EXPECT_EQ(fallback->c_FileInfo_Board().toText(), "/NewsDetail_NewsId_7_31.aspx;/NewsDetail_NewsId_7_32.aspx;");
  // Mode "3" gives the fallback rows static b_<id>.shtml links under the module's folder.
  linkMode("3");
  auto statics = fileTag("0", "urls");
  statics->ProsInfoType = "1";
  EXPECT_EQ(statics->c_FileInfo_Board().toText(), "/7/b_31.shtml;/7/b_32.shtml;");
}

TEST_F(DownloadTest, ListDefaultTemplateAndFixedOrder) {
  // Module 7, mode "1", category 31: F4 is also in 31 but hidden, so the list holds F1 alone.
  auto t = fileTag("7|1|31");
  t->Att_paixu = "1";
  EXPECT_EQ(
      t->c_FileInfo_List().toText(),
      std::string("<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"5\" cellpadding=\"0\"><tr>") +
          kCrLf + kCrLf + "<td BgColor=\"\" background=\" \"><div style='line-height:200%'><a " +
          "href=\"/7/FileDetail.asp?ProId=F1\" target=\"\">Manual</a></div></td>" + kCrLf + kCrLf + "</tr></table>" +
          kCrLf);
  // The width and height parameters read these values after rendering with the default template.
  EXPECT_EQ(t->ProsInfoWidth.toText(), "100%");
  EXPECT_EQ(t->ProsInfoHeight.toText(), "25");
  // The empty, "1" and "6" sort codes all give the same order, highest Id first. Mode "9" names no
  // category, so every shown file is listed.
  for (const char* code : {"", "1", "6"}) {
    auto ordered = fileTag("7|9", "ids");
    ordered->Att_paixu = code;
    EXPECT_EQ(ordered->c_FileInfo_List().toText(), "F3,F2,F1,") << code;
  }
}

TEST_F(DownloadTest, ListSelectionsFiltersAndLinks) {
  // With ProBoardId 32, selection "0" takes only that category, while "7|0" also takes 33 under
  // it, giving F3 and F2.
  page.request().addQuery("ProBoardId", "32");
  EXPECT_EQ(ids("0"), "F2,");
  EXPECT_EQ(ids("7|0"), "F3,F2,");
  page.request() = {};
  EXPECT_EQ(ids("0"), "F3,F2,F1,");
  EXPECT_EQ(ids("7|1|31,33"), "F3,F1,");
  auto recommended = fileTag("7|9", "ids");
  // Both flags set keep only files with tuijian 1, which are F3 and F1.
  recommended->ProsInfoTuijian = "Yes";
  recommended->isHot = "Yes";
  EXPECT_EQ(recommended->c_FileInfo_List().toText(), "F3,F1,");
  // The search matches "Driver" and "Old driver" for "driver", so case is ignored.
  page.request().addForm("global_search", "1");
  page.request().addForm("ProName", "driver");
  EXPECT_EQ(ids("7|9"), "F3,F2,");

  storedTemplate("row",
                 "<!-- BEGIN ProsInfo_List -->{ProName}|{BoardName}|{TitUrl}|{ShoppingLink};"
                 "<!-- END ProsInfo_List -->");
  // The request is reset so that the search no longer filters the next lists.
  page.request() = {};
  linkMode("2");
  auto t = fileTag("7|1|32", "row");
  // CutInfoNum "4" shortens the name "Driver" to four characters plus an ellipsis. The category
  // name is not cut, and ShoppingLink stays empty for downloads.
  t->CutInfoNum = "4";
  EXPECT_EQ(t->c_FileInfo_List().toText(), "Driv…|驱动|/FileDetail_ProId_7_F2.aspx|;");
  linkMode("3");
  EXPECT_EQ(fileTag("7|1|32", "row")->c_FileInfo_List().toText(), "Driver|驱动|/7/d_F2.shtml|;");
}

TEST_F(DownloadTest, ListPagingAndFailures) {
  // Three shown files at two per page make two pages, so page 5 shows the last page, which holds
  // F1 alone, and the paging form follows the rows.
  page.request().addForm("me_Page", "5");
  auto t = fileTag("7|9", "ids");
  t->NewsInfoPage = "Yes";
  t->NewsInfoPageNum = "2";
  const std::string html = t->c_FileInfo_List().toText();
  EXPECT_EQ(html.substr(0, html.find("<table")), "F1,");
  EXPECT_NE(html.find("action=\"?ProBoardId=\" method=post"), std::string::npos) << html;

  // Mode "2" adds its third field to the query as a condition, and a broken condition raises Error
  // instead of rendering.
  EXPECT_THROW(fileTag("7|2| AND (", "ids")->c_FileInfo_List(), Error);
  // Module 77 has no tables, so the list, content and category tags each return
  // missingTablesText().
  EXPECT_EQ(fileTag("77|0")->c_FileInfo_List().toText(), missingTablesText());
  auto content = fileTag("");
  content->SiteBoardId = "77";
  EXPECT_EQ(content->c_FileInfo_Content().toText(), missingTablesText());
  EXPECT_EQ(fileTag("77|0")->c_FileInfo_Board().toText(), missingTablesText());
  exec("DELETE FROM Board");
  // Each call runs on a fresh tag that names no module; with Board empty, both the category and
  // list tags return the no-download-module message.
  for (auto method : {&WebFunction::c_FileInfo_Board, &WebFunction::c_FileInfo_List}) {
    auto none = tag();
    none->ProsInfoContent = "0";
    EXPECT_EQ(((*none).*method)().toText(), "没有文档下载类型的栏目");
  }
}

// The shown dates drop leading zeros, so "2026-03-02 09:30:00" appears as "2026-3-2 9:30:00".
TEST_F(DownloadTest, FileDefaultTemplate) {
  page.request().addQuery("ProId", "F2");
  const std::string label =
      "<tr><td width=\"80\" align=\"center\" style=\"color:#555555;font-size:12px;background:#dddddd\">";
  const std::string cell = "</td><td style=\"color:#555555;font-size:12px;padding-left:10px;background:#f0f0f0\">";
  const std::string heading =
      "<tr><td colspan=\"2\" style=\"height:30px; padding-left:30px; font-weight:bold; "
      "color:#666666;\" background=\"/images/detailtitle.gif\">";
  const std::string expected =
      std::string(
          "<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
          "background=\" \" BgColor=\"\"><tr>") +
      kCrLf + "<td colspan=\"2\" style=\"font-size:14px; text-align:center; color:#333333; font-weight:bold\">" +
      kCrLf + "Driver</td></tr>" + kCrLf + "<tr><td style=\"padding:5px;\">" + kCrLf +
      "<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"2\">" + kCrLf + label + "文件名称:" + cell +
      "Driver</td></tr>" + kCrLf + label + "文件大小:" + cell + "2.5MB</td></tr>" + kCrLf + label + "上传时间:" + cell +
      "2026-3-2 9:30:00</td></tr>" + kCrLf + label + "更新时间:" + cell + "2026-6-2 8:00:00</td></tr>" + kCrLf + label +
      "下载次数:" + cell + "3</td></tr>" + kCrLf + "</tr></table>" + kCrLf +
      "</td><td style=\"padding:5px;\"><a href=\"/main/DownLoad.asp?ProId=F2&oBoardId=7\"><img "
      "src=\"/images/download.gif\" alt=\"下载\" border=\"0\" /></a></td></tr>" +
      kCrLf + heading + "        相关参数:       </td></tr>" + kCrLf + "<tr><td colspan=\"2\">版本:2.1<BR></td></tr>" +
      heading + "      详细介绍:       </td></tr>" + kCrLf +
      "<tr><td colspan=\"2\" style=\"font-size:12px; padding:5px;\"><p>D</p></td></tr>" + kCrLf + "</table>";
  EXPECT_EQ(fileTag("")->c_FileInfo_Content().toText(), expected);
  // The view raises F2's ProClk from 3 to 4.
  EXPECT_EQ(value("SELECT ProClk FROM FileList7 WHERE ProId='F2'"), "4");
}

// The printed ProClk is the count before this view is added: F1 prints 10 and then 11.
TEST_F(DownloadTest, FileWithoutIdIsTheNewestAndEveryViewCounts) {
  storedTemplate("file", "{ProName}|{DownLoadUrl}|{ParametersName}|{ProClk}|{Pre_Content}{ShoppingLink}");
  // With neither ProId nor a session id, the row with the highest Id is shown. That row is F4,
  // hidden from the lists; it has an empty version, so only the label and <BR> print.
  EXPECT_EQ(fileTag("", "file")->c_FileInfo_Content().toText(),
            "Hidden|/main/DownLoad.asp?ProId=F4&oBoardId=7|版本:<BR>|0|");
  page.session().Set("page_ID", "F1");
  EXPECT_EQ(fileTag("", "file")->c_FileInfo_Content().toText(),
            "Manual|/main/DownLoad.asp?ProId=F1&oBoardId=7|版本:1.0<BR>|10|");
  EXPECT_EQ(fileTag("", "file")->c_FileInfo_Content().toText(),
            "Manual|/main/DownLoad.asp?ProId=F1&oBoardId=7|版本:1.0<BR>|11|");
  // A ProId in the request takes priority over the session id F1 even when it names no file. Every
  // field comes out empty, and no count changes: F1 stays at 12 after its two views and F4 at 1.
  page.request().addQuery("ProId", "F404");
  EXPECT_EQ(fileTag("", "file")->c_FileInfo_Content().toText(), "||||");
  EXPECT_EQ(value("SELECT ProClk FROM FileList7 WHERE ProId='F1'"), "12");
  EXPECT_EQ(value("SELECT ProClk FROM FileList7 WHERE ProId='F4'"), "1");
}

}  // namespace
