#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "render/web_function_properties.h"

namespace zefra {

class TagSteps;
class TagTemplate;
struct ModuleTagKind;
class SelectionString;

// Renders every built-in front-end tag. A page makes one per tag, calls Main
// with the site connection, assigns the tag's parameters and calls one c_
// method. The tag methods live in web_function_<group>.cpp and share the
// steps declared here: template resolution, block filling, links and frame.
// One instance renders one tag of one page, on that page's thread; it holds
// the page's site connection by reference and never closes it.
class WebFunction : public Dispatchable, protected host::HostBound {
 public:
  WebFunction();
  const DispatchTable& dispatchTable() const override;

#define ZEFRA_DECLARE_PROPERTY(member, name) Variant member;
  ZEFRA_WEB_FUNCTION_PROPERTIES(ZEFRA_DECLARE_PROPERTY)
#undef ZEFRA_DECLARE_PROPERTY

  Variant Main(Variant& str);

  // ---- Template resolution and shared helpers
  Variant getModCont_ID(Variant& colType, Variant& mod_Content);
  Variant get_mod_Content(Variant& Val, Variant& mod_type);
  Variant GetColHTML(Variant& mod_Content, Variant& isHTML);
  Variant web_GetExtDate(Variant& InfoTime, Variant& DateStr);
  Variant GetStrCutNum(const Variant& str, const Variant& strlen);
  Variant ReplaceFullWidth(Variant& v);
  bool CheckTableOpen(Variant& sql);
  std::string FrameOut(std::string_view content);

  // ---- Site navigation
  Variant c_GetSiteBoard();
  Variant i_GetBoardList();
  Variant s_MainFl(Variant& Fieldstr, Variant& DataBase, Variant& ParentClassID, Variant& OrderBy, Variant& parentId,
                   Variant& ListDataName);
  Variant s_SubFl(Variant& Fieldstr, Variant& DataBase, Variant& ParentClassID, Variant& FID, Variant& OrderBy,
                  Variant& ListDataName);

  // ---- News
  Variant c_NewsInfo_Board();
  Variant c_NewsInfo_List();
  Variant c_NewsInfo_Content();

  // ---- Products
  Variant c_ProsInfo_Board();
  Variant c_ProsInfo_List();
  Variant c_ProsInfo_Content();

  // ---- Downloads
  Variant c_FileInfo_Board();
  Variant c_FileInfo_List();
  Variant c_FileInfo_Content();

  // ---- Guestbook
  Variant c_GuestInfo_Board();
  Variant c_GuestInfo_List();
  Variant c_GuestInfo_Content();
  Variant c_GuestInfo_Post();

  // ---- Order form, questionnaire, cart
  Variant c_OnlineOrd();
  Variant c_QuestionNaire();
  Variant c_ShoppingCart();

  // ---- Advertising
  Variant c_Adv_LogoAdv();
  Variant c_Adv_PayAdv();
  Variant c_Adv_PopAdv();
  Variant c_Adv_FloatAdv();
  Variant c_Adv_TwoAdv();

  // ---- Friend links, login box, HTML
  Variant c_FriendLink();
  Variant c_UserLogin();
  Variant c_HTML();
  // The site's name (as the back office's settings set it), HTML-escaped, for titles and headings.
  Variant c_SiteName();
  // The page's head: its title, description and canonical address, the Open Graph
  // properties of an article or product, and a news board's feed (web_function_meta.cpp).
  Variant c_PageMeta();
  // "Copyright © <this year> <site name> 版权所有", for footers.
  Variant c_SiteCopyright();

  Common_Class& common() { return *common_; }

 protected:
  // Shared steps of the template-based tags.
  // Step 2: resolves mod_Content for the named tag method and returns the template text.
  std::string ResolveTemplate(std::string_view methodName);
  // Step 6: the filled template, the page bar when paged, through the frame.
  std::string FinishTag(TagTemplate& tag, std::string_view pageBar = {});
  // "1" -> "left", "2" -> "right", anything else -> "center".
  std::string CellAlignWord() const;
  // The site's link mode setting, read once per address built.
  std::string LinkMode();

 private:
  void NormaliseBoardListDefaults();
  std::string SubtreeCondition(const std::string& fields, const std::string& table, const std::string& parentColumn,
                               const std::string& parentId, const std::string& orderBy,
                               const std::string& listColumn, int depth);

  // Shared steps of the module tags (news, products, downloads), in web_function_modules.cpp.
  Variant CategoryTag(const ModuleTagKind& kind);
  // SiteBoardId becomes the page's module: the page's own board when it is of the kind,
  // else the site's first board of the kind; false when the site has none.
  bool ChooseModule(const ModuleTagKind& kind, std::string_view selectList);
  // The current category and record: the request value, else the session's.
  std::string CurrentCategory(const ModuleTagKind& kind);
  std::string CurrentRecord(const ModuleTagKind& kind);
  // The category the kind's category conditions follow: CurrentCategory, or the request's alone.
  std::string ConditionCategory(const ModuleTagKind& kind);
  // Categories under the current one (ProsInfoType set), else the top level.
  std::string ParentCondition(const ModuleTagKind& kind);
  // The current category and every category below it, as a condition on the list table.
  std::string SubtreeFilter(const ModuleTagKind& kind, std::string_view equals);
  // The condition that a selection string naming its module asks for: `followCategory`'s
  // for mode "0", the listed categories of `column`, or the free condition of mode "2".
  std::string SelectionCondition(const SelectionString& selection, std::string_view column,
                                 const std::function<std::string()>& followCategory);
  // The module table prefix + SiteBoardId; none when SiteBoardId cannot name a table.
  std::optional<std::string> ModuleTable(std::string_view prefix) const;
  // ModuleTable, and none also when `checkSelect` + the table does not open
  // (a deleted board): the caller then shows the missing-tables text.
  std::optional<std::string> OpenableModuleTable(std::string_view prefix, std::string_view checkSelect);
  // The kind's four size variables (NewsInfoWidth... or ProsInfoWidth...) from its parameters.
  void SetSizeVariables(TagTemplate& tag, const ModuleTagKind& kind);
  // The opening every detail tag shares: the size defaults ("100%" by "25"), its
  // template (resolved under the tag's method name, as a step of `steps`) in `tag`
  // with the size variables set, and its record table; none when the module's
  // tables are missing, and the caller then shows the missing-tables text.
  std::optional<std::string> StartContentTag(const ModuleTagKind& kind, const TagSteps& steps,
                                             std::optional<TagTemplate>& tag);
  // The defaults every list tag starts from, before its template is resolved:
  // the kind's width and height when empty (each list tag has its own), Top and
  // row count zero unless numeric, the page size and the title cut width.
  void SetListDefaults(const ModuleTagKind& kind, const char* width, const char* height);
  // The opening every list tag shares: the size variables and link target set in
  // `tag`, an unpaged list made one page of 9999, and the module's record table
  // checked with `checkSelect` + the table; none when the module's tables are
  // missing, and the caller then shows the missing-tables text.
  struct ListTagStart {
    std::string table;
    std::vector<std::string> columns;  // of the record table, for the field search
    std::string top;                   // " Top N" when the tag shows at most N records, else empty
    bool paged = false;
  };
  std::optional<ListTagStart> StartListTag(const ModuleTagKind& kind, const TagSteps& steps, TagTemplate& tag,
                                           std::string_view checkSelect);
  std::vector<std::string> ColumnNames(const std::string& sql);
  // The field search of a posted search form, each value only ever searched for.
  std::string FieldSearch(const std::vector<std::string>& columns, std::string_view like);
  // The extra item_ columns of a row, each labelled with its column description.
  std::string ItemParameters(const host::Recordset& row, const std::string& table);
  // Sets Pre_Content/Pre_Content_link and Next_Content/Next_Content_link by Id order.
  void SetNeighbours(TagTemplate& tag, const ModuleTagKind& kind, const std::string& table, std::int64_t id);
  // The record of `table` whose record key is `recordId`; without an id, the first row after `order`
  // (" Order By ..." or empty). The id is bound, so the statement is prepared once for every record.
  host::RecordsetPtr OpenRecord(const ModuleTagKind& kind, const std::string& table, const std::string& recordId,
                                std::string_view order = {});
  // The list tags' columns of `row`: every column, and PictureAlt, the record's
  // name as attribute text, which the built-in templates give their pictures.
  static void SetRowColumns(TagTemplate& tag, const ModuleTagKind& kind, const host::Recordset& row);
  // The detail tags' columns of `row`: as SetRowColumns, the body with its line breaks shown.
  static void SetRecordColumns(TagTemplate& tag, const ModuleTagKind& kind, const host::Recordset& row);
  // Adds one to a view counter in a single statement, so that no view is lost.
  void CountView(const std::string& table, std::string_view column, std::int64_t id);

  // Runs the write of a visitor's post in one transaction. When the database
  // refuses it (a full disk, a read-only file), the visitor is told through
  // CommonErr with `refusal`, not shown the page as if nothing was posted.
  void StorePost(const std::function<void()>& write, const char* refusal);

  // ---- Guestbook steps, in web_function_guestbook.cpp.
  // The post marker of the request: sType, else the session's page_sType.
  std::string PostMarker();
  // Stores a posted message. The text to answer with (a refusal or the
  // waiting-for-approval notice), or none when the page goes on with the form.
  std::optional<std::string> StoreGuestPost(const std::string& pageBoard);
  // The posting form of a page whose own board is `pageBoard`.
  std::string GuestPostForm(std::string text, const std::string& pageBoard, const std::string& thread);

  // ---- Order form steps, in web_function_orders.cpp.
  // Stores a posted order, or gives the form again with what it lacks when the fields' checks refuse it.
  std::string StoreOrder();
  // The form; a refused order's `refusal` shown above it, with the posted values in the fields.
  std::string OrderForm(const std::string& refusal);

  static const DispatchTable& BuildTable();

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

// Each tag-method group file adds its members to the dispatch table through one of these.
using WebFunctionMembers = MemberGroup<WebFunction>;

}  // namespace zefra
