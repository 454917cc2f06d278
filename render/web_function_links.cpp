// Friend links, the member box, stored HTML and the site's name.
#include "common/site_schema.h"
#include "host/data/sql_dialect.h"
#include "render/row_breaks.h"
#include "render/tag_defaults.h"
#include "render/tag_paging.h"
#include "render/tag_template.h"
#include "render/web_function.h"

namespace zefra {
namespace {

const WebFunctionMembers kLinkMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_FriendLink", &WebFunction::c_FriendLink)
      .method("c_UserLogin", &WebFunction::c_UserLogin)
      .method("c_SiteName", &WebFunction::c_SiteName)
      .method("c_SiteCopyright", &WebFunction::c_SiteCopyright)
      .method("c_HTML", &WebFunction::c_HTML);
});

}  // namespace

Variant WebFunction::c_FriendLink() {
  // ProsInfoType picks both the kind of links (L_Type) and their template.
  TagDefaults::IfEmpty(ProsInfoType, "2");
  TagDefaults::IfEmpty(NewsInfoWidth, "100");
  TagDefaults::IfEmpty(NewsInfoHeight, "40");
  TagDefaults::ZeroIfNotNumeric(NewsInfoTotalNum);
  TagDefaults::ZeroIfNotNumeric(NewsInfoRowNum);
  TagDefaults::PageSize(NewsInfoPageNum);
  Variant colType = "c_FriendLink";
  mod_Content = getModCont_ID(colType, ProsInfoType);

  TagTemplate tag("FriendLink", mod_Content.toText());
  tag.set("CellAlign", CellAlignWord());
  tag.set("NewsInfoWidth", NewsInfoWidth.toText());
  tag.set("NewsInfoHeight", NewsInfoHeight.toText());
  tag.set("NewsInfoBgColor", NewsInfoBgColor.toText());
  tag.set("NewsInfoBgUrl", NewsInfoBgUrl.toText());
  // A total of 0 adds no Top clause, so every link of the type is read; a total of 5 gives "SELECT
  // Top 5 ID".
  const std::int64_t total = TagDefaults::Whole(NewsInfoTotalNum);
  const std::string top = total != 0 ? " Top " + std::to_string(total) : "";
  // A tag without paging gets a page size of 9999, so all rows read land on one page.
  if (NewsInfoPage.toText() != "Yes") NewsInfoPageNum = 9999;

  // The list's order picks the ids; the rows of the shown page are read whole.
  auto ids = common().OpenRecordset(common().CheckSQL("SELECT " + top + " ID FROM FriendLink WHERE L_Type=" +
                                                      host::QuoteSqlText(ProsInfoType.toText()) +
                                                      " Order By paixu, ID DESC"));
  if (!ids->EOF_()) {
    // A paged tag shows the page of me_Page and no page bar of its own.
    const TagPaging paging(*ids, TagDefaults::Whole(NewsInfoPageNum),
                           TagDefaults::Whole(common().IntRequest("me_Page")));
    const RowBreaks breaks(TagDefaults::Whole(NewsInfoRowNum));
    paging.ForEachRow(common(), "FriendLink", [&](std::int64_t n, host::Recordset& row) {
      const std::string_view separator = breaks.After(n, *ids);
      tag.setColumns(row);
      tag.addRow(separator);
    });
  }
  ids->Close();
  return FinishTag(tag);
}

Variant WebFunction::c_UserLogin() {
  const std::string member = session().Get("UserName").toText();
  // Without a UserName in the session, the login template is returned, chosen by ProsInfoType with
  // "1" as the default. Otherwise the greeting template is returned with {UserName} replaced by
  // the session's name.
  if (member.empty()) {
    TagDefaults::IfEmpty(ProsInfoType, "1");
    Variant colType = "c_UserLogin";
    return getModCont_ID(colType, ProsInfoType);
  }
  Variant colType = "c_ReturnPage_UserLogin";
  const std::string greeting = getModCont_ID(colType, ReturnPage_UserLogin).toText();
  return Common_Class::ReplaceText(greeting, "{UserName}", member);
}

Variant WebFunction::c_HTML() {
  Variant asHtml = true;
  const std::string html = GetColHTML(mod_Content, asHtml).toText();
  // An empty size becomes 200, while a size already set is kept as it is.
  if (SysWidth.toText().empty()) SysWidth = 200;
  if (SysHeight.toText().empty()) SysHeight = 200;
  return FrameOut(html);
}

Variant WebFunction::c_SiteName() {
  return host::Server::HTMLEncode(SiteNameInUse(*common().connection()));
}

Variant WebFunction::c_SiteCopyright() {
  // The year comes from the current date on each call.
  return "Copyright &copy; " + std::to_string(Date::Now().parts().year) + " " +
         host::Server::HTMLEncode(SiteNameInUse(*common().connection())) + " 版权所有";
}

}  // namespace zefra
