#include "render/web_fun_common.h"

namespace zefra {

WebFunCommon::WebFunCommon() : common_(std::make_shared<Common_Class>()) {}

const DispatchTable& WebFunCommon::dispatchTable() const { return BuildTable(); }

const DispatchTable& WebFunCommon::BuildTable() {
  static const DispatchTable table = [] {
    DispatchBuilder<WebFunCommon> b("WebFunCommon");
#define ZEFRA_ADD_PROPERTY(member, name) b.property(name, &WebFunCommon::member);
    ZEFRA_FRAME_PROPERTIES(ZEFRA_ADD_PROPERTY)
#undef ZEFRA_ADD_PROPERTY
    b.method("Main", &WebFunCommon::Main);
    return b.build();
  }();
  return table;
}

Variant WebFunCommon::Main(Variant& conn) {
  connection_ = conn;
  common_->CreatConnection = conn;
  return {};
}

std::string WebFunCommon::Out(std::string_view content) { return std::string(content); }

}  // namespace zefra
