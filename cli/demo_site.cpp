#include "cli/demo_site.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "backoffice/board_folders.h"
#include "common/common_class.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/catalog.h"
#include "host/data/sql_dialect.h"
#include "host/program_files.h"
#include "host/site_config.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

const char* const kModId = "1001";

std::string Q(std::string_view text) { return host::QuoteSqlText(text); }

bool IsTextFile(const fs::path& file) {
  const std::string ext = ToLowerAscii(file.extension().string());
  return ext == ".asp" || ext == ".inc" || ext == ".html" || ext == ".htm" || ext == ".css" || ext == ".js";
}

// The template is kept in UTF-8 with the program; a site's text files are CP936.
void InstallTemplate(const fs::path& from, const fs::path& to) {
  if (!fs::is_directory(from)) throw Error("demo template not found at " + from.string());
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (IsTextFile(entry.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      fs::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary) << text::ToCp936(text.str());
    } else {
      fs::create_directories(target.parent_path());
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

struct DemoBoard {
  const char* id;
  const char* name;
  const char* type;
  const char* content;
  int isIndex;
};

const DemoBoard kBoards[] = {
    {"11", "网站首页", "PageFile", "Default.html", 1}, {"12", "公司简介", "PageFile", "AboutUs.html", 0},
    {"13", "新闻中心", "NewsInfo", "", 0},              {"14", "产品展示", "ProsInfo", "", 0},
    {"15", "下载中心", "FileInfo", "", 0},              {"16", "在线留言", "GuestInfo", "", 0},
    {"17", "在线订单", "OnlineOrd", "", 0},             {"18", "联系我们", "DiyUrl", "/12", 0},
};

// Saved tags of the template: name, kind, sub-kind, parameters.
struct DemoTag {
  const char* name;
  const char* type;
  const char* subType;
  const char* parameters;
};

// The saved tags `tags` as Controls rows, numbered from `firstId`.
std::string TagRows(std::span<const DemoTag> tags, int firstId) {
  std::string s;
  int id = firstId;
  for (const auto& t : tags) {
    s += "INSERT INTO Controls (ControlsId, ControlsName, ControlsMemo, IsUsed, ColtrolsType, ColtrolsTypeSec, "
         "ParametersArry, useArea, BoardId, ConType) VALUES (" +
         Q(std::to_string(id++)) + "," + Q(t.name) + "," + Q(t.name) + ",1," + Q(t.type) + "," + Q(t.subType) + "," +
         Q(t.parameters) + ",'0','',0);";
  }
  return s;
}

const DemoTag kTags[] = {
    {"网站导航", "Board", "GetSiteBoard", "SysContent=\"0\" SysHeight=\"32\" "},
    {"友情链接", "HTML", "FriendLink", "ProsInfoType=\"2\" "},
    {"底部栏目", "Board", "GetSiteBoard", "SysContent=\"1\" SysHeight=\"24\" "},
    {"会员登录", "HTML", "UserLogin", "ProsInfoType=\"1\" "},
    {"栏目菜单", "Board", "BoardList", "SysWidth=\"200\" "},
    {"公司简介", "HTML", "HTML", "mod_Content=\"AboutCompany\" SysWidth=\"100%\" "},
    {"最新新闻", "NewsInfo", "List", "NewsInfoContent=\"13|9\" NewsInfoTotalNum=\"8\" NewsInfoRowNum=\"1\" CutInfoNum=\"30\" InfoTime=\"2\" Common_Title=\"最新新闻\" "},
    {"推荐产品", "ProsInfo", "List", "ProsInfoContent=\"14|9\" ProsInfoTotalNum=\"6\" ProsInfoRowNum=\"3\" Common_Title=\"推荐产品\" "},
    {"新闻分类", "NewsInfo", "Board", "NewsInfoContent=\"0\" NewsInfoRowNum=\"1\" "},
    {"新闻列表", "NewsInfo", "List", "NewsInfoContent=\"0|0\" NewsInfoPage=\"Yes\" NewsInfoPageNum=\"10\" NewsInfoRowNum=\"1\" InfoTime=\"2\" "},
    {"新闻内容", "NewsInfo", "Content", "InfoTime=\"3\" "},
    {"产品分类", "ProsInfo", "Board", "ProsInfoContent=\"0\" ProsInfoRowNum=\"1\" "},
    {"产品列表", "ProsInfo", "List", "ProsInfoContent=\"0|0\" NewsInfoPage=\"Yes\" NewsInfoPageNum=\"9\" ProsInfoRowNum=\"3\" "
     "Att_paixu=\"1\" mod_Content=\"DemoProList\" "},
    {"产品内容", "ProsInfo", "Content", "mod_Content=\"DemoProDetail\" "},
    {"下载分类", "FileInfo", "Board", "ProsInfoContent=\"0\" ProsInfoRowNum=\"1\" "},
    {"下载列表", "FileInfo", "List", "ProsInfoContent=\"0|0\" NewsInfoPage=\"Yes\" ProsInfoRowNum=\"1\" "},
    {"下载内容", "FileInfo", "Content", ""},
    {"留言分类", "GuestInfo", "Board", "ProsInfoContent=\"0\" "},
    {"留言列表", "GuestInfo", "List", "ProsInfoContent=\"0|0\" NewsInfoPage=\"Yes\" "},
    {"留言内容", "GuestInfo", "Content", ""},
    {"发表留言", "GuestInfo", "Post", ""},
    {"在线订单", "OnlineOrd", "OnlineOrd", "oBoardId=\"17\" "},
    {"网站名称", "HTML", "SiteName", ""},
    {"版权信息", "HTML", "Copyright", ""},
    {"页面信息", "HTML", "PageMeta", ""},
};

// The demo's own templates of the product list and detail: the built-in ones show no price.
const char* const kProductListTemplate =
    "<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"5\" cellpadding=\"0\"><tr>\r\n"
    "<!-- BEGIN ProsInfo_List -->\r\n"
    "<td align=\"center\" valign=\"top\"><div><a href=\"{TitUrl}\" target=\"{Targeted}\"><img src=\"{ProPhoto}\" "
    "alt=\"{PictureAlt}\" width=\"{ProsInfoWidth}\" height=\"{ProsInfoHeight}\" border=\"0\"></a></div>\r\n"
    "<div style=\"line-height:200%\"><a href=\"{TitUrl}\" target=\"{Targeted}\">{ProName}</a></div>\r\n"
    "<div class=\"price\">价格：￥{ParametersVal}</div></td>\r\n"
    "<!-- END ProsInfo_List -->\r\n"
    "</tr></table>";
const char* const kProductDetailTemplate =
    "<table width=\"100%\" class=\"Board_Tab\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\">\r\n"
    "<tr><td align=\"center\"><h2>{ProName}</h2></td></tr>\r\n"
    "<tr><td align=\"center\"><img src=\"{ProPhoto}\" alt=\"{PictureAlt}\" border=\"0\"></td></tr>\r\n"
    "<tr><td class=\"price\">价格：￥{ParametersVal}</td></tr>\r\n"
    "<tr><td><b>相关参数：</b></td></tr>\r\n"
    "<tr><td>{ParametersName}</td></tr>\r\n"
    "<tr><td><b>详细介绍：</b></td></tr>\r\n"
    "<tr><td>{ProContent}</td></tr></table>\r\n"
    "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"5\"><tr>\r\n"
    "<td width=\"50%\" align=\"center\">上一个：<a href=\"{Pre_Content_link}\">{Pre_Content}</a></td>\r\n"
    "<td width=\"50%\" align=\"center\">下一个：<a href=\"{Next_Content_link}\">{Next_Content}</a></td>\r\n"
    "</tr></table>";

const char* const kNewsTitles[] = {
    "公司荣获年度优秀企业称号", "新产品发布会在上海隆重举行", "我司通过ISO9001质量体系认证", "行业协会年会顺利召开",
    "公司与多家高校建立合作关系", "第三季度销售额再创新高",     "员工技能大赛圆满落幕",       "新厂房正式投入使用",
    "参加国际电子展览会",         "客户满意度调查结果公布",     "公司网站全新改版上线",       "春季招聘会火热进行中",
    "技术中心获评省级研发中心",   "节能环保产品广受好评",       "董事长接受媒体专访",         "海外市场拓展取得突破",
    "年度供应商大会召开",         "公司开展消防安全演练",       "新一代控制器研制成功",       "售后服务网点覆盖全国",
    "公司举办十周年庆典",         "行业标准制定工作启动",       "智能制造项目顺利验收",       "公益助学活动走进山区",
    "产品入选政府采购目录",       "管理团队赴标杆企业学习",     "新材料实验室揭牌",           "全员质量月活动启动",
    "公司获得多项发明专利",       "年终总结表彰大会召开",
};

std::string NewsScript() {
  std::string s;
  const char* categories[][3] = {{"301", "公司新闻", "0"}, {"302", "行业动态", "0"}, {"303", "媒体报道", "302"}};
  int order = 1;
  for (const auto& c : categories) {
    s += "INSERT INTO ns_Board13 (BoardId, BoardName, parentId, Board_OrderBy) VALUES (" + Q(c[0]) + "," + Q(c[1]) +
         "," + Q(c[2]) + "," + std::to_string(order) + ");";
    s += "INSERT INTO ns_Board (oBoardId, BoardId, BoardName, parentId, Board_OrderBy) VALUES ('13'," + Q(c[0]) + "," +
         Q(c[1]) + "," + Q(c[2]) + "," + std::to_string(order++) + ");";
  }
  for (int i = 0; i < 30; ++i) {
    const std::string id = std::to_string(3001 + i);
    const std::string category = categories[i % 3][0];
    char when[32];
    std::snprintf(when, sizeof when, "2026-%02d-%02d 09:%02d:00", 1 + i % 12, 1 + i % 27, i);
    const std::string body = std::string("<p>") + kNewsTitles[i] + "。华星科技有限公司持续关注客户需求，以优质的产品和服务回馈社会。</p>";
    // Recommended articles show their titles in the site's red.
    s += "INSERT INTO NewsList13 (NewsId, NewsBoardId, NewsTitle, NewsMemo, NewsContent, NewsDate, IsDisplay, tuijian, "
         "paixu, click, TitleFontColor) VALUES (" +
         Q(id) + "," + Q(category) + "," + Q(kNewsTitles[i]) + "," + Q(kNewsTitles[i]) + "," + Q(body) + "," + Q(when) +
         ",0," + std::to_string(i % 4 == 0 ? 1 : 0) + ",0," + std::to_string(i * 7 % 50) + "," +
         Q(i % 4 == 0 ? "#c00" : "") + ");";
    s += "INSERT INTO NewsList (oBoardId, NewsId, NewsTitle) VALUES ('13'," + Q(id) + "," + Q(kNewsTitles[i]) + ");";
  }
  return s;
}

std::string ProductScript() {
  std::string s;
  const char* categories[][2] = {{"401", "工业控制器"}, {"402", "智能仪表"}, {"403", "传感器"}};
  for (int c = 0; c < 3; ++c) {
    s += "INSERT INTO ProBoard14 (BoardId, BoardName, parentId, Board_OrderBy) VALUES (" + Q(categories[c][0]) + "," +
         Q(categories[c][1]) + ",'0'," + std::to_string(c + 1) + ");";
    s += "INSERT INTO ProBoard (oBoardId, BoardId, BoardName) VALUES ('14'," + Q(categories[c][0]) + "," +
         Q(categories[c][1]) + ");";
  }
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(4001 + i);
    const std::string name = std::string(categories[i % 3][1]) + " HX-" + std::to_string(100 + i * 10);
    s += "INSERT INTO ProList14 (ProId, ProBoardId, ProName, ProPhoto, ProMemo, ProContent, IsDisplay, tuijian, isHot, "
         "isNew, paixu, click, ParametersVal, item_Size, item_Material) VALUES (" +
         Q(id) + "," + Q(categories[i % 3][0]) + "," + Q(name) + ",'/main/1001/images/logo.svg'," +
         Q("高可靠性的" + std::string(categories[i % 3][1])) + "," + Q("<p>" + name + " 产品说明：性能稳定，安装方便。</p>") +
         ",0," + std::to_string(i < 6 ? 1 : 0) + "," + std::to_string(i % 2) + "," + std::to_string(i % 3 == 0) + ",0," +
         std::to_string(i * 3) + "," + std::to_string(199 + i * 50) + "," + Q(std::to_string(100 + i) + "x60mm") +
         ",'铝合金');";
    s += "INSERT INTO ProList (oBoardId, ProId, ProName) VALUES ('14'," + Q(id) + "," + Q(name) + ");";
  }
  return s;
}

std::string DownloadScript() {
  std::string s = "ALTER TABLE FileList15 ADD COLUMN item_System TEXT COLLATE NOCASE DEFAULT '';";
  const char* categories[][2] = {{"501", "产品手册"}, {"502", "驱动程序"}};
  for (int c = 0; c < 2; ++c) {
    s += "INSERT INTO FileBoard15 (BoardId, BoardName, parentId, Board_OrderBy) VALUES (" + Q(categories[c][0]) + "," +
         Q(categories[c][1]) + ",'0'," + std::to_string(c + 1) + ");";
    s += "INSERT INTO FileBoard (oBoardId, BoardId, BoardName) VALUES ('15'," + Q(categories[c][0]) + "," +
         Q(categories[c][1]) + ");";
  }
  // The files themselves come with the site's own files (demo/site/), in the upload folder.
  const char* files[][2] = {{"HX-100 用户手册", "/ovWebEditor/UploadFile/hx100-manual.pdf"},
                            {"HX-200 安装指南", "/ovWebEditor/UploadFile/hx200-install.pdf"},
                            {"USB驱动 v2.1", "/ovWebEditor/UploadFile/usb-driver-v2.1.zip"},
                            {"配置工具 v1.5", "/ovWebEditor/UploadFile/config-tool-v1.5.zip"}};
  for (int i = 0; i < 4; ++i) {
    const std::string id = std::to_string(5001 + i);
    const std::string name = files[i][0];
    s += "INSERT INTO FileList15 (ProId, ProBoardId, ProName, ProContent, ProSize, FileUrl, CreateTime, UpdTime, "
         "IsDisplay, tuijian, paixu, ProClk, item_System) VALUES (" +
         Q(id) + "," + Q(categories[i / 2][0]) + "," + Q(name) + "," + Q("<p>" + name + "</p>") + ",'1KB'," +
         Q(files[i][1]) + ",'2026-03-01 10:00:00','2026-06-01 10:00:00',0,0,0," + std::to_string(10 * i) + "," +
         Q(i < 2 ? "全部" : "Windows 10/11") + ");";
    s += "INSERT INTO FileList (oBoardId, ProId, ProName) VALUES ('15'," + Q(id) + "," + Q(name) + ");";
  }
  return s;
}

std::string GuestbookScript() {
  std::string s = "INSERT INTO GuestBoard16 (BoardId, BoardName, parentId, Board_OrderBy) VALUES ('601','咨询留言','0',1);";
  const char* messages[][3] = {{"张先生", "产品价格咨询", "请问HX-100控制器的批量价格是多少？"},
                               {"李女士", "售后服务", "贵公司的售后服务网点有哪些？"},
                               {"王经理", "合作意向", "我们希望成为贵公司的代理商。"}};
  for (int i = 0; i < 3; ++i) {
    s += "INSERT INTO GuestList16 (GuestId, GuestBoardId, pGuestId, oBoardId, txtName, txtTitle, txtBody, GuestDate, "
         "IsDisplay, paixu, tuijian, click, reNum) VALUES (" +
         Q(std::to_string(6001 + i)) + ",'601','0','16'," + Q(messages[i][0]) + "," + Q(messages[i][1]) + "," +
         Q(messages[i][2]) + ",'2026-05-0" + std::to_string(i + 1) + " 10:00:00',0,0,0,1,0);";
  }
  return s;
}

std::string OrderFormScript() {
  std::string s;
  // Name and telephone must be given ("1": Require), in the browser and on the server.
  const char* fields[][6] = {{"701", "姓名", "TEXT", "", "1", "请填写姓名"},
                             {"702", "电话", "TEXT", "", "1", "请填写电话"},
                             {"703", "产品", "SELS", "1~工业控制器$2~智能仪表$3~传感器", "", ""},
                             {"704", "备注", "TXTA", "", "", ""}};
  for (int i = 0; i < 4; ++i) {
    s += "INSERT INTO OnlineOrd (OnlineOrdId, oBoardId, IsUse, disProRanked, ProRanked, OnlineOrdName, isNameTr, "
         "TitTdLength, OrdLength, OnlineOrdType, OnlineOrdVal, checkType, errInfo) VALUES (" +
         Q(fields[i][0]) + ",'17',0," + std::to_string(i + 1) + ",1," + Q(fields[i][1]) + ",'0','80','240'," +
         Q(fields[i][2]) + "," + Q(fields[i][3]) + "," + Q(fields[i][4]) + "," + Q(fields[i][5]) + ");";
  }
  return s;
}

std::string SiteScript() {
  std::string s = "UPDATE SysInfo SET SiteModId='1001', CreateTime='2026-12-01 09:00:00' WHERE SId='0';"
                  "INSERT INTO SiteMod (ModId) VALUES ('1001');"
                  "INSERT INTO BoardLan (LanName, LanFolder, ModId, SiteName, SiteBoardId, PageTitle, SiteContent) VALUES "
                  "('中文版','SysMod','1001','华星科技有限公司','11','华星科技',"
                  "'华星科技有限公司：工业控制器、传感器与配套软件的研发、生产和服务。');";
  int ranked = 1;
  for (const auto& b : kBoards) {
    s += "INSERT INTO Board (BoardId, BoardName, BoardType, BoardContent, IsDisplay, BoardFloat, ProRanked, IsIndex, "
         "Targeted) VALUES (" +
         Q(b.id) + "," + Q(b.name) + "," + Q(b.type) + "," + Q(b.content) + ",'显示','0'," + std::to_string(ranked++) +
         "," + std::to_string(b.isIndex) + ",'_self');";
  }
  s += "INSERT INTO Board (BoardId, BoardName, BoardType, IsDisplay, BoardFloat, ProRanked, Targeted) VALUES "
       "('19','隐私政策','PageFile','显示','1',1,'_self'),('20','网站地图','DiyUrl','显示','1',2,'_self');"
       "UPDATE Board SET BoardContent='AboutUs.html' WHERE BoardId='19';"
       "UPDATE Board SET BoardContent='/' WHERE BoardId='20';";
  s += TagRows(kTags, 1);
  s += "INSERT INTO Controls_Mod (mod_Content, mod_Content_Name, mod_Content_val, modType, useArea) VALUES "
       "('AboutCompany','公司简介'," +
       Q("&lt;p&gt;华星科技有限公司专业从事工业控制设备的研发与生产，产品畅销全国并出口海外。&lt;/p&gt;") +
       ",'HTML','0'),('DemoProList','产品列表'," + Q(kProductListTemplate) + ",'ProsInfo','0'),('DemoProDetail','产品内容'," +
       Q(kProductDetailTemplate) + ",'ProsInfo','0');";
  s += "INSERT INTO FriendLink (L_Type, L_Href, L_Text, L_Img, paixu) VALUES "
       "('2','/13','新闻中心','',1),('2','/14','产品展示','',2),('2','/15','下载中心','',3);";
  return s;
}

// The extras page: advertisements, menus, a map, picture links and a scrolling
// notice, with the saved tags and stored HTML they use.
const DemoTag kExtraTags[] = {
    {"图片广告", "Adv", "LogoAdv",
     "AdvUrl=\"/main/1001/images/logo.svg\" AdvSite=\"/12\" AdvBlank=\"_self\" AdvWidth=\"220\" "
     "AdvHeight=\"48\" AdvAlign=\"1\" AdvName=\"华星科技\" "},
    {"幻灯广告", "Adv", "PayAdv",
     "AdvConImg1=\"/main/1001/images/logo.svg\" AdvConUrl1=\"/13\" AdvConImg2=\"/main/1001/images/logo.svg\" "
     "AdvConUrl2=\"/14\" AdvName=\"华星科技\" AdvWidth=\"300\" AdvHeight=\"120\" "},
    {"弹出广告", "Adv", "PopAdv", "mod_Content=\"DemoPopup\" AdvName=\"欢迎光临\" AdvWidth=\"320\" AdvHeight=\"200\" "},
    {"漂浮广告", "Adv", "FloatAdv",
     "AdvUrl=\"/main/1001/images/logo.svg\" AdvSite=\"/14\" AdvBlank=\"_self\" AdvWidth=\"110\" "
     "AdvHeight=\"24\" AdvName=\"产品展示\" "},
    {"对联广告", "Adv", "TwoAdv",
     "AdvUrl=\"/main/1001/images/logo.svg\" AdvSite=\"/13\" AdvBlank=\"_self\" AdvWidth=\"100\" "
     "AdvHeight=\"22\" AdvName=\"新闻中心\" AdvTop=\"160\" "},
    {"滚动公告", "HTML", "HTML",
     "mod_Content=\"DemoNotice\" MsClass=\"1\" Ms_Direction=\"0\" Ms_Height=\"60\" Ms_Timer=\"40\" "},
    {"树形菜单", "Ext", "TreeMenu", "DisContent=\"NewsInfo,13\" DisTopName=\"新闻中心\" "},
    {"下拉菜单", "Ext", "DropMenu", "DisContent=\"Board,0\" Rank_Type=\"1\" "},
    {"电子地图", "Ext", "Map",
     "Ditu_point=\"12146000,3124000|10\" DituCompany=\"华星科技有限公司\" SysWidth=\"100%\" SysHeight=\"240\" "},
    {"图片链接", "HTML", "FriendLink", "ProsInfoType=\"1\" NewsInfoWidth=\"110\" NewsInfoHeight=\"24\" "},
};

std::string ExtrasScript() {
  std::string s = "INSERT INTO Board (BoardId, BoardName, BoardType, BoardContent, IsDisplay, BoardFloat, ProRanked, "
                  "IsIndex, Targeted) VALUES ('21','扩展功能','PageFile','Extras.html','显示','0',9,0,'_self');";
  s += TagRows(kExtraTags, 101);
  s += "INSERT INTO Controls_Mod (mod_Content, mod_Content_Name, mod_Content_val, modType, useArea) VALUES "
       "('DemoPopup','欢迎窗口'," +
       Q("&lt;h3&gt;欢迎光临华星科技&lt;/h3&gt;&lt;p&gt;新一代控制器现已上市，欢迎垂询。&lt;/p&gt;") +
       ",'HTML','0'),('DemoNotice','滚动公告'," +
       Q("&lt;p&gt;· 华星科技参加国际电子展览会&lt;/p&gt;&lt;p&gt;· 新一代控制器研制成功&lt;/p&gt;"
         "&lt;p&gt;· 售后服务网点覆盖全国&lt;/p&gt;&lt;p&gt;· 春季招聘会火热进行中&lt;/p&gt;") +
       ",'HTML','0');";
  s += "INSERT INTO FriendLink (L_Type, L_Href, L_Text, L_Img, paixu) VALUES "
       "('1','/13','新闻中心','/main/1001/images/logo.svg',1),('1','/14','产品展示','/main/1001/images/logo.svg',2);";
  return s;
}

}  // namespace

std::string DemoTemplateFolder() {
  if (const char* over = std::getenv("ZEFRA_DEMO_TEMPLATE")) return over;
  return host::DataFolder("demo/template", ZEFRA_DEMO_TEMPLATE_DIR);
}

void BuildDemoSite(const std::string& siteRoot, const host::ConnectionPtr& connection,
                   const std::string& templateSource) {
  InstallTemplate(templateSource, fs::path(siteRoot) / "main" / kModId);
  for (const auto& b : kBoards) CreateModuleTables(*connection, b.id, b.type);
  for (const char* item : {"item_Size", "item_Material"}) {
    connection->AddColumn("ProList14", {item, host::ColumnKind::kText, {}});
  }
  connection->ExecuteScript("BEGIN;" + SiteScript() + NewsScript() + ProductScript() + DownloadScript() +
                            GuestbookScript() + OrderFormScript() + ExtrasScript() + "COMMIT;");
  for (const char* order : {"701", "702", "703", "704"}) AddOrderFieldColumn(*connection, "17", order);
  // One order waiting to be handled, so that the back office's order pages show one.
  connection->Run(
      "INSERT INTO OnlineOrdList17 (FreedId, FreedIP, oBoardId, FreedTime, r_701, r_702, r_703, r_704) VALUES "
      "('7001', '127.0.0.1', '17', '2026-12-01 10:30:00', '赵先生', '0571-7654321', '2', '请尽快报价。')");
  host::Catalog catalog(connection);
  catalog.SetColumnDescription("ProList14", "item_Size", "规格");
  catalog.SetColumnDescription("ProList14", "item_Material", "材质");
  catalog.SetColumnDescription("FileList15", "item_System", "适用系统");
  BoardFolders(siteRoot, kModId, connection).FillAll();
  // The site's own scripts and pictures that the tags name, and a stand-in for
  // the map service's script, so that the demo's map shows without the service.
  InstallTemplate(host::DataFolder("demo/site", ZEFRA_DEMO_SITE_FILES_DIR), siteRoot);
  host::SiteConfig config = host::SiteConfig::Load(siteRoot);
  config.mapScriptAddress = "/include/demo_map.js";
  config.Save();
}

}  // namespace zefra::cli
