#pragma once
#include <string_view>

#include "host/site_config.h"

namespace zefra {

// How one library's Common_Class behaves where the engine's own and the
// earlier utility class of zefraBasic part ways. The defaults are the
// engine's; the shared methods consult the form their object was made with.
struct CommonClassForm {
  // How CreatStrSortId makes a sort key.
  enum class SortKey {
    kSecondsSince2008,    // whole seconds since 2008-08-08 08:08:08, rising
    kTimeOfDayAndDraw,    // hour, minute, second and a draw of 0 to 99, as decimal digits joined
  };

  // ---- Messages (CommonErr, CommonSuc)
  // Back-office pages get the message in the top frame instead of a message page.
  bool frameMessages = true;
  // Where CommonErr type 3 sends the visitor; the message follows.
  std::string_view noRightAddress = "/User/NoRight.asp?NoRightInfo=";
  // CommonErr drops the host objects after sending the visitor on.
  bool releaseHostObjectsAfterError = false;

  // ---- Request values
  // FromRequest writes an apostrophe as this.
  std::string_view apostrophe = "&#x27;";
  // SafeRequest ends the response, without a message, when the value held an apostrophe.
  bool safeRequestEndsOnApostrophe = false;
  std::string_view intRequestRefusal = "传递的参数中有非法字符";

  // ---- HTTP
  // XMLHTTP answers a request that failed (time-out, unreachable host) with
  // this text instead of raising the error; empty: raise.
  std::string_view failedRequestAnswer;

  // ---- Ids
  SortKey sortKey = SortKey::kSecondsSince2008;

  // ---- Page bar
  // "&nbsp;" on either side of the totals of the table look.
  bool spacedPageTotals = true;
  // The front-end form posts to the template's copy of the board folder,
  // "/main/<SiteModId>/Page/<SiteBoardId>/", instead of "/<SiteBoardId>/".
  bool pageActionInTemplate = false;

  // ---- Template packages (CreateSiteFile)
  // A cached package also counts as stale when its size is far from the register's.
  bool staleBySize = true;
  // A stale cached package is fetched anew into the site root, leaving the cache as it was.
  bool refreshIntoSiteRoot = false;
  // The FTP account packages are fetched with, from the site settings.
  host::FtpAccount host::SiteConfig::*packageAccount = &host::SiteConfig::ftpTemplates;
};

}  // namespace zefra
