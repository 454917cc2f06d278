// Guestbook tags: the categories, the thread starts, one thread and the
// posting form of a guestbook module, and the storing of a posted message.
#include <mutex>

#include "common/board_kinds.h"
#include "common/site_schema.h"
#include "host/data/sql_dialect.h"
#include "host/html_text.h"
#include "host/text.h"
#include "render/module_tag_kind.h"
#include "render/row_breaks.h"
#include "render/selection_string.h"
#include "render/site_links.h"
#include "render/tag_defaults.h"
#include "render/tag_paging.h"
#include "render/tag_steps.h"
#include "render/tag_template.h"
#include "render/web_function.h"

namespace zefra {
namespace {

const WebFunctionMembers kGuestbookMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_GuestInfo_Board", &WebFunction::c_GuestInfo_Board)
      .method("c_GuestInfo_List", &WebFunction::c_GuestInfo_List)
      .method("c_GuestInfo_Content", &WebFunction::c_GuestInfo_Content)
      .method("c_GuestInfo_Post", &WebFunction::c_GuestInfo_Post);
});

const ModuleTagKind& kGuestbook = ModuleTagKind::kGuestbook;

// The selection string the tag editor writes when nothing was chosen.
constexpr std::string_view kEditorEmptySelection = "200792417463411";

// Taking the session's verification code is one step for all requests: two
// posts that race with one code cannot both find it there.
std::mutex& VerificationCodeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Only web addresses are kept: a "javascript:" or other address would run in
// the browser of everyone who clicks the author's name.
std::string WebAddressOrEmpty(std::string address) {
  if (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) return address;
  return {};
}

}  // namespace

std::string WebFunction::PostMarker() {
  std::string marker = common().SafeRequest("sType").toText();
  return marker.empty() ? session().Get("page_sType").toText() : marker;
}

Variant WebFunction::c_GuestInfo_Board() { return CategoryTag(kGuestbook); }

Variant WebFunction::c_GuestInfo_List() {
  SetListDefaults(kGuestbook, "100%", "25");
  std::string text = ResolveTemplate("c_GuestInfo_List");

  const std::string pageBoard = SiteBoardId.toText();
  const std::string category = common().SafeRequest("GuestBoardId").toText();
  const SelectionString selection(ProsInfoContent.toText());
  std::string condition;
  if (selection.module() == "0") {
    if (!ChooseModule(kGuestbook, "BoardId")) return std::string(kGuestbook.noModuleText);
    if (!category.empty()) condition = " AND GuestBoardId=" + host::QuoteSqlText(category);
  } else {
    SiteBoardId = selection.module();
    if (selection.mode() == SelectionString::Mode::FollowCategory) {
      condition = SubtreeFilter(kGuestbook, "=");
    } else if (selection.mode() == SelectionString::Mode::Listed && !selection.argument().empty()) {
      condition = selection.ListedCondition("GuestBoardId");
      // On a detail page only the messages written about its item.
      const ModuleTagKind& itemKind =
          BoardKinds::Is(SiteBoardType.toText(), BoardKinds::kNews) ? ModuleTagKind::kNews : ModuleTagKind::kProducts;
      const std::string item = CurrentRecord(itemKind);
      if (!item.empty()) {
        condition +=
            " AND withBoard = " + host::QuoteSqlText(pageBoard) + " AND withProId = " + host::QuoteSqlText(item);
      }
    }
  }

  TagTemplate tag("ProsInfo_List", std::move(text));
  const auto list = StartListTag(kGuestbook, TagSteps("c_GuestInfo_List", false), tag, "Select * from ");
  if (!list) return common().ErrHelp("1-1-1");

  const std::string filter = ProsInfoTuijian.toText() == "Yes" ? " AND tuijian=1" : "";
  const std::string search = FieldSearch(list->columns, " like ");
  // The list's order picks the ids; the rows of the shown page are read whole.
  auto ids = common().OpenRecordset(common().CheckSQL("Select " + list->top + " Id from " + list->table +
                                                      " Where IsDisplay=0 AND pGuestId ='0' " + filter + search +
                                                      condition + " Order By paixu ,GuestId DESC"));
  std::string bar;
  if (!ids->EOF_()) {
    const TagPaging paging(*ids, TagDefaults::Whole(NewsInfoPageNum),
                           TagDefaults::Whole(common().IntRequest("me_Page")));
    const RowBreaks breaks(TagDefaults::Whole(ProsInfoRowNum));
    const std::string categories = ModuleTable(kGuestbook.board.categoryTable).value_or("");
    const std::string module = SiteBoardId.toText();
    paging.ForEachRow(common(), list->table, [&](std::int64_t n, host::Recordset& row) {
      const std::string_view separator = breaks.After(n, *ids);
      tag.setVisitorColumns(row);
      tag.set("BoardName",
              common().GetDataVal("BoardName", categories, "BoardId", row.Field("GuestBoardId"), "").toText());
      tag.set("txtTitle", host::BraceFreeText(GetStrCutNum(row.Field("txtTitle"), CutInfoNum).toText()));
      tag.set("TitUrl",
              SiteLinks::RecordLink(LinkMode(), kGuestbook.board.links, module, row.Field("GuestId").toText()));
      tag.addRow(separator);
    });
    if (list->paged) {
      bar = paging.Bar(common(), request().Item("me_Page"), "GuestBoardId=" + category, NewsInfoPageStyle,
                       NewsInfoPageLanguage);
    }
  }
  ids->Close();
  return FinishTag(tag, bar);
}

Variant WebFunction::c_GuestInfo_Content() {
  TagDefaults::IfEmpty(ProsInfoWidth, "100%");
  TagDefaults::IfEmpty(ProsInfoHeight, "25");
  TagTemplate tag("ProsInfo_Content", ResolveTemplate("c_GuestInfo_Content"));
  SetSizeVariables(tag, kGuestbook);
  const auto table = OpenableModuleTable(kGuestbook.board.recordTable, "Select * from ");
  if (!table) return common().ErrHelp("1-1-1");

  // Without a message only approved ones are shown: a waiting message stays
  // hidden until the back office approves it.
  const std::string message = CurrentRecord(kGuestbook);
  const std::string quoted = host::QuoteSqlText(message);
  const std::string where =
      message.empty() ? " Where IsDisplay=0"
                      : " Where IsDisplay=0 AND (GuestId=" + quoted + " Or pGuestId=" + quoted + ") Order By GuestDate";
  auto rs = common().OpenRecordset(common().CheckSQL("Select * from " + *table + where));
  std::int64_t n = 0;
  std::optional<std::int64_t> first;
  for (; !rs->EOF_(); rs->MoveNext()) {
    tag.setVisitorColumns(*rs);
    if (++n == 1) {
      // This view is counted: the first row shows the count with it.
      first = rs->Field("Id").toInteger();
      tag.set("click", std::to_string(rs->Field("click").toInteger() + 1));
    }
    tag.set("numI", std::to_string(n));
    tag.set("txtBody",
            host::BraceFreeText(Common_Class::ReplaceText(rs->Field("txtBody").toText(), "\n", "<BR>")));
    tag.addRow();
  }
  // The thread is read whole before the count: no read may stay open across the write.
  rs->Close();
  if (first) CountView(*table, "click", *first);
  const std::string framed = FinishTag(tag);
  // On the posting request the page shows the answer to the post, not the thread.
  return PostMarker() == "POST" ? std::string() : framed;
}

Variant WebFunction::c_GuestInfo_Post() {
  TagDefaults::IfEmpty(ProsInfoWidth, "100%");
  TagDefaults::IfEmpty(ProsInfoHeight, "25");
  std::string text = ResolveTemplate("c_GuestInfo_Post");
  std::string thread = common().SafeRequest("GuestId").toText();
  if (thread.empty()) thread = "0";
  const std::string pageBoard = SiteBoardId.toText();
  if (PostMarker() == "POST") {
    if (auto answer = StoreGuestPost(pageBoard)) return *answer;
  }
  return GuestPostForm(std::move(text), pageBoard, thread);
}

std::optional<std::string> WebFunction::StoreGuestPost(const std::string& pageBoard) {
  auto field = [this](const char* name) { return common().SafeRequest(name).toText(); };
  const std::string parent = field("pGuestId");
  const std::string postedBoard = field("withBoard");
  SiteBoardId = postedBoard;
  const std::string name = field("txtName");
  const std::string webSite = WebAddressOrEmpty(field("txtWebSiteUrl"));
  const std::string title = field("txtTitle");
  if (text::Length(title) < 3) common().CommonErr("输入的标题太短了", 0);
  const std::string body = Common_Class::ReplaceText(field("txtBody"), "\r\n", "<BR>");

  std::string selectionText = ProsInfoContent.toText();
  if (selectionText == kEditorEmptySelection) selectionText.clear();
  const SelectionString selection(selectionText);
  std::string category;
  if (selection.module().empty() || selection.module() == "0") {
    if (!BoardKinds::Is(SiteBoardType.toText(), BoardKinds::kGuestbook)) {
      if (!ChooseModule(kGuestbook, "*")) return std::string(kGuestbook.noModuleText);
    } else if (!IsModuleId(postedBoard) ||
               !BoardKinds::Is(common().GetDataVal("BoardType", "Board", "BoardId", postedBoard, "").toText(),
                               BoardKinds::kGuestbook)) {
      // The posted board names the table the message goes to: only a guestbook's.
      return std::string(kGuestbook.noModuleText);
    }
    category = field("GuestBoardId");
  } else {
    SiteBoardId = selection.module();
    if (selection.mode() == SelectionString::Mode::FollowCategory) {
      category = field("GuestBoardId");
    } else if (selection.mode() == SelectionString::Mode::Listed) {
      category = selection.argument();
    }
  }

  const std::string typed = field("TextBoxRegisterCode");
  std::string expected;
  {
    // A code serves one check, right or wrong: it cannot be tried again or replayed.
    std::lock_guard lock(VerificationCodeMutex());
    expected = session().Get("GetCode").toText();
    if (!expected.empty()) session().Set("GetCode", std::string());
  }
  if (typed.empty() || typed != expected) common().CommonErr("验证码输入有误", 0);

  const auto table = OpenableModuleTable(kGuestbook.board.recordTable, "Select GuestId from ");
  if (!table) return common().ErrHelp("1-1-1").toText();
  // Moderation is the setting of the page the form was posted to, never a posted value.
  const bool waits = common().GetDataVal("BoardContent", "Board", "BoardId", pageBoard, "").toText() == "1";
  StorePost([&] {
    common().connection()->Run("UPDATE " + *table + " SET reNum=reNum+1 WHERE GuestId=?", {parent});
    auto rs = common().OpenRecordset(common().CheckSQL("Select * from " + *table), host::adOpenKeyset,
                                     host::adLockOptimistic);
    rs->AddNew();
    rs->SetField("GuestId", common().NewRowId(*table, "GuestId"));
    rs->SetField("GuestBoardId", category);
    rs->SetField("txtName", name);
    rs->SetField("txtWebSiteUrl", webSite);
    rs->SetField("txtTitle", title);
    rs->SetField("txtBody", body);
    rs->SetField("pGuestId", parent);
    rs->SetField("oBoardId", SiteBoardId);
    rs->SetField("withBoard", postedBoard);
    rs->SetField("withProId", field("withProId"));
    rs->SetField("GuestDate", Date::Now());
    rs->SetField("IsDisplay", waits ? 1 : 0);
    rs->SetField("paixu", 0);
    rs->SetField("tuijian", 0);
    rs->SetField("click", 1);
    rs->SetField("reNum", 0);
    rs->Update();
    rs->Close();
  }, "留言保存失败,请稍后再试");

  if (waits) {
    return "<BR><BR>留言成功!您发表的留言需要管理员审核通过后才能显示<BR><a href='?GuestBoardId=" + category +
           "&GuestId=" + parent + "'>点击这里返回</a>";
  }
  // A message about an item goes back to the item's page, which must be a page of this site.
  if (field("withProId").empty()) {
    response().Redirect("?GuestBoardId=" + category + "&GuestId=" + parent);
  } else {
    response().Redirect(Common_Class::SiteRelativeAddress(request().Item("back_url")));
  }
  return std::nullopt;
}

std::string WebFunction::GuestPostForm(std::string text, const std::string& pageBoard, const std::string& thread) {
  TagTemplate tag("ProsInfo_List", std::move(text), false);
  tag.set("GuestBoardId", common().SafeRequest("GuestBoardId").toText());
  tag.set("GuestId", thread);
  tag.set("withBoard", host::HtmlAttributeText(pageBoard));
  const ModuleTagKind& itemKind =
      BoardKinds::Is(SiteBoardType.toText(), BoardKinds::kNews) ? ModuleTagKind::kNews : ModuleTagKind::kProducts;
  tag.set("withProId", CurrentRecord(itemKind));
  tag.set("back_url",
          host::HtmlAttributeText(request().ServerVariable("URL") + "?" + request().ServerVariable("QUERY_STRING")));
  return FinishTag(tag);
}

}  // namespace zefra
