/*
 * Fills the ControlsClass table with the built-in tag kinds. A fixed table lists each kind's type,
 * subtype, display name, and the class and method that render it. SeedTagCatalogue turns each
 * entry into one INSERT, numbered from 1 in table order. It sends all the INSERTs as a single
 * script wrapped in BEGIN and COMMIT, with every value, the id included, passed through
 * QuoteSqlText.
 */
#include "common/tag_catalogue.h"

#include "common/common_class.h"
#include "host/data/sql_dialect.h"

namespace zefra {
namespace {

// One catalogue entry; each field becomes one column of its row.
struct TagKind {
  const char* type;
  // A subtype is unique within its type but repeats across types, as Board, List and Content do.
  const char* subType;
  const char* subTypeName;
  // WebFunction for every kind except the three Ext kinds, which use ovExtControls.
  const char* className;
  const char* method;
};

// There are 32 entries, and their order fixes the ids, so inserting an entry mid-table renumbers
// every row after it.
const TagKind kBuiltinKinds[] = {
    {"Board", "GetSiteBoard", "网站导航", "WebFunction", "c_GetSiteBoard"},
    {"Board", "BoardList", "栏目菜单", "WebFunction", "i_GetBoardList"},
    {"NewsInfo", "Board", "新闻分类", "WebFunction", "c_NewsInfo_Board"},
    {"NewsInfo", "List", "新闻列表", "WebFunction", "c_NewsInfo_List"},
    {"NewsInfo", "Content", "新闻内容", "WebFunction", "c_NewsInfo_Content"},
    {"ProsInfo", "Board", "产品分类", "WebFunction", "c_ProsInfo_Board"},
    {"ProsInfo", "List", "产品列表", "WebFunction", "c_ProsInfo_List"},
    {"ProsInfo", "Content", "产品内容", "WebFunction", "c_ProsInfo_Content"},
    {"FileInfo", "Board", "下载分类", "WebFunction", "c_FileInfo_Board"},
    {"FileInfo", "List", "下载列表", "WebFunction", "c_FileInfo_List"},
    {"FileInfo", "Content", "下载内容", "WebFunction", "c_FileInfo_Content"},
    {"GuestInfo", "Board", "留言分类", "WebFunction", "c_GuestInfo_Board"},
    {"GuestInfo", "List", "留言列表", "WebFunction", "c_GuestInfo_List"},
    {"GuestInfo", "Content", "留言内容", "WebFunction", "c_GuestInfo_Content"},
    {"GuestInfo", "Post", "发表留言", "WebFunction", "c_GuestInfo_Post"},
    {"Adv", "LogoAdv", "图片广告", "WebFunction", "c_Adv_LogoAdv"},
    {"Adv", "PayAdv", "幻灯广告", "WebFunction", "c_Adv_PayAdv"},
    {"Adv", "PopAdv", "弹出广告", "WebFunction", "c_Adv_PopAdv"},
    {"Adv", "FloatAdv", "漂浮广告", "WebFunction", "c_Adv_FloatAdv"},
    {"Adv", "TwoAdv", "对联广告", "WebFunction", "c_Adv_TwoAdv"},
    {"OnlineOrd", "OnlineOrd", "在线订单", "WebFunction", "c_OnlineOrd"},
    {"OnlineOrd", "QuestionNaire", "问卷调查", "WebFunction", "c_QuestionNaire"},
    {"OnlineOrd", "ShoppingCart", "购物车", "WebFunction", "c_ShoppingCart"},
    {"HTML", "HTML", "自定义HTML", "WebFunction", "c_HTML"},
    {"HTML", "FriendLink", "友情链接", "WebFunction", "c_FriendLink"},
    {"HTML", "UserLogin", "会员登录", "WebFunction", "c_UserLogin"},
    {"HTML", "SiteName", "网站名称", "WebFunction", "c_SiteName"},
    {"HTML", "Copyright", "版权信息", "WebFunction", "c_SiteCopyright"},
    {"HTML", "PageMeta", "页面信息", "WebFunction", "c_PageMeta"},
    {"Ext", "TreeMenu", "树形菜单", "ovExtControls", "c_ConnTreeMenu"},
    {"Ext", "DropMenu", "下拉菜单", "ovExtControls", "c_ConnDropMenu"},
    {"Ext", "Map", "电子地图", "ovExtControls", "c_Conn51Ditu"},
};

}  // namespace

void SeedTagCatalogue(host::Connection& connection) {
  // BEGIN and the COMMIT added at the end put all inserts in one transaction.
  std::string script = "BEGIN;";
  // Ids restart at 1 on every call, and no existing rows are read or removed first.
  int id = 1;
  for (const auto& kind : kBuiltinKinds) {
    // ClassType gets the same value as ColtrolsType, and the id goes in as quoted text rather than
    // as a number.
    script += "INSERT INTO ControlsClass (coltrolsId, ColtrolsType, ColtrolsTypeSec, ColtrolsTypeSecName, ClassName, "
              "ClassFunction, ClassType) VALUES (" +
              host::QuoteSqlText(std::to_string(id++)) + "," + host::QuoteSqlText(kind.type) + "," +
              host::QuoteSqlText(kind.subType) + "," + host::QuoteSqlText(kind.subTypeName) + "," +
              host::QuoteSqlText(kind.className) + "," + host::QuoteSqlText(kind.method) + "," +
              host::QuoteSqlText(kind.type) + ");";
  }
  connection.ExecuteScript(script + "COMMIT;");
}

}  // namespace zefra
