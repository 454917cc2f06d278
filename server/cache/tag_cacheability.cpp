#include "server/cache/tag_cacheability.h"

#include <algorithm>
#include <iterator>

#include "host/core/variant.h"

namespace zefra::server {
namespace {

enum class Reads {
  kSite,     // the database, the board, the address and the kept session ids: keepable
  kVisitor,  // other session values (login, cart, verification code, post marker)
  kWrites,   // changes data when it renders (posts, orders)
};

struct Row {
  std::string_view className;
  std::string_view method;
  Reads reads;
};

constexpr std::string_view kWebFunction = "zefraDll.WebFunction";
constexpr std::string_view kExtControls = "zefraDll.ovExtControls";

constexpr Row kTable[] = {
    {kWebFunction, "c_GetSiteBoard", Reads::kSite},
    {kWebFunction, "i_GetBoardList", Reads::kSite},
    {kWebFunction, "c_NewsInfo_Board", Reads::kSite},
    {kWebFunction, "c_NewsInfo_List", Reads::kSite},
    {kWebFunction, "c_NewsInfo_Content", Reads::kSite},  // its view counted apart: PageViews
    {kWebFunction, "c_ProsInfo_Board", Reads::kSite},
    {kWebFunction, "c_ProsInfo_List", Reads::kSite},
    {kWebFunction, "c_ProsInfo_Content", Reads::kSite},  // its view counted apart: PageViews
    {kWebFunction, "c_FileInfo_Board", Reads::kSite},
    {kWebFunction, "c_FileInfo_List", Reads::kSite},
    {kWebFunction, "c_FileInfo_Content", Reads::kSite},  // its view counted apart: PageViews
    {kWebFunction, "c_GuestInfo_Board", Reads::kSite},
    {kWebFunction, "c_GuestInfo_List", Reads::kSite},
    {kWebFunction, "c_GuestInfo_Content", Reads::kSite},  // its view counted apart: PageViews
    {kWebFunction, "c_GuestInfo_Post", Reads::kWrites},     // verification code, stores posts
    {kWebFunction, "c_OnlineOrd", Reads::kWrites},          // post marker, stores orders
    {kWebFunction, "c_Adv_LogoAdv", Reads::kSite},
    {kWebFunction, "c_Adv_PayAdv", Reads::kSite},
    {kWebFunction, "c_Adv_PopAdv", Reads::kSite},  // its element ids are the same on every render
    {kWebFunction, "c_Adv_FloatAdv", Reads::kSite},
    {kWebFunction, "c_Adv_TwoAdv", Reads::kSite},
    {kWebFunction, "c_QuestionNaire", Reads::kSite},
    {kWebFunction, "c_ShoppingCart", Reads::kVisitor},      // the cart in the session
    {kWebFunction, "c_UserLogin", Reads::kVisitor},         // the member's login
    {kWebFunction, "c_HTML", Reads::kSite},
    {kWebFunction, "c_FriendLink", Reads::kSite},
    {kWebFunction, "c_SiteName", Reads::kSite},
    {kWebFunction, "c_SiteCopyright", Reads::kSite},
    {kWebFunction, "c_PageMeta", Reads::kSite},  // the board and the record the address names  // the year: a kept page shows it until the site changes
    {kExtControls, "c_ConnTreeMenu", Reads::kSite},
    {kExtControls, "c_ConnDropMenu", Reads::kSite},
    {kExtControls, "c_Conn51Ditu", Reads::kSite},
};

}  // namespace

bool TagCacheability::Keepable(std::string_view className, std::string_view method) {
  // The method first: the class name is the same on most rows.
  const auto* row = std::find_if(std::begin(kTable), std::end(kTable), [&](const Row& r) {
    return EqualsNoCase(r.method, method) && EqualsNoCase(r.className, className);
  });
  return row != std::end(kTable) && row->reads == Reads::kSite;
}

}  // namespace zefra::server
