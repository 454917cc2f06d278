#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"

namespace zefra {

// The small answers the back-office pages fetch in the background (board
// content choosers, tag sub-type pictures, display templates, order-field
// option editors), two static-page operations, and the property assignments
// of a tag preview. Every answer is written straight into the response.
// One instance serves one request on its thread; it holds the page's site
// connection by reference.
class tivra_ajax : public Dispatchable, protected host::HostBound {
 public:
  tivra_ajax();
  const DispatchTable& dispatchTable() const override;

  Variant Main(Variant& str);
  // Names compare exactly, letter case included; an unknown name writes nothing.
  void MainContent(Variant& ClassType);
  Variant GetControlsAjaxVal(Variant& ColtrolsType);

 private:
  static const DispatchTable& BuildTable();
  void Write(std::string_view text) { response().Write(text); }
  void BoardContent();
  void ColtrolsTypeSecVal();
  void StoredTemplate();
  void OptionEditor();
  void TextEditor();
  void BuiltinTemplate();
  void CreateIndex();
  // Makes again only the pages whose content or template changed since the last generation (ChangedPages).
  void CreateChanged();
  void AgainCreateHTML();

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

}  // namespace zefra
