#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"
#include "render/web_function_properties.h"

namespace zefra {

// Puts a tag's finished content into its frame: an optional marquee, a title
// bar and border from the site template's images or a plain sized box, and the
// style sheet and wrapper of a font style.
class WebFunCommon : public Dispatchable, protected host::HostBound {
 public:
  WebFunCommon();
  const DispatchTable& dispatchTable() const override;

#define ZEFRA_DECLARE_PROPERTY(member, name) Variant member;
  ZEFRA_FRAME_PROPERTIES(ZEFRA_DECLARE_PROPERTY)
#undef ZEFRA_DECLARE_PROPERTY

  Variant Main(Variant& conn);
  std::string Out(std::string_view content);

 private:
  static const DispatchTable& BuildTable();
  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

}  // namespace zefra
