#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "render/web_function_properties.h"

namespace zefra {

class TagTemplate;

// Renders every built-in front-end tag. A page makes one per tag, calls Main
// with the site connection, assigns the tag's parameters and calls one c_
// method. The tag methods live in web_function_<group>.cpp and share the
// steps declared here: template resolution, block filling, links and frame.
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
  static const DispatchTable& BuildTable();

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

// Each tag-method group file adds its members to the dispatch table through one of these.
using WebFunctionMembers = MemberGroup<WebFunction>;

}  // namespace zefra
