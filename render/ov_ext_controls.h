#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "render/web_function_properties.h"

// The parameters of the extended tags, in declaration order: X(member, name).
#define ZEFRA_EXT_CONTROLS_PROPERTIES(X) \
  X(SiteBoardId, "SiteBoardId") /* accepted, read by nothing */ \
  X(SiteBoardType, "SiteBoardType") /* accepted, read by nothing */ \
  X(oBoardId, "oBoardId") /* accepted, read by nothing */ \
  X(SysWidth, "SysWidth") /* map width; "400" when empty, pixels unless it holds "%" */ \
  X(SysHeight, "SysHeight") /* map height, the same way */ \
  ZEFRA_FRAME_PROPERTIES(X) \
  X(Ditu_point, "Ditu_point") /* map point and zoom: "x,y|zoom" */ \
  X(DituCompany, "DituCompany") /* label of the marked point */ \
  X(Rank_Type, "Rank_Type") /* drop-down menu layout: "1" one row, else one row per item */ \
  X(DisContent, "DisContent") /* menu source: kind "," module id ("Board,0", "NewsInfo,5") */ \
  X(DisTopName, "DisTopName") /* text of the tree menu's root */

namespace zefra {

// The extended tags: a collapsible tree of one module's categories, a
// drop-down menu of the site's boards or of a module's categories, and a map
// with one marked point. They write calls for client scripts (the site's tree
// and menu scripts, the map service's script) and pass the result through the
// tag frame. One instance renders one tag of one page, on that page's thread;
// it holds the page's site connection by reference and never closes it.
class ovExtControls : public Dispatchable, protected host::HostBound {
 public:
  ovExtControls();
  const DispatchTable& dispatchTable() const override;

#define ZEFRA_DECLARE_PROPERTY(member, name) Variant member;
  ZEFRA_EXT_CONTROLS_PROPERTIES(ZEFRA_DECLARE_PROPERTY)
#undef ZEFRA_DECLARE_PROPERTY

  Variant Main(Variant& str);
  Variant c_ConnTreeMenu();
  Variant c_ConnDropMenu();
  Variant c_Conn51Ditu();

 private:
  static const DispatchTable& BuildTable();

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

}  // namespace zefra
