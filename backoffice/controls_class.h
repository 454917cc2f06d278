#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/common_class.h"
#include "host/core/dispatch.h"
#include "host/host_objects.h"

namespace zefra {

// The tag editor's form writers: visible rows (one setting each) and groups
// of hidden fields, written straight into the response, and the statement
// text that makes the editor page call them in the order a tag kind's editor
// definition (ControlsClass.ClassAttFun) gives. Field names are the tag's
// parameter names. One instance serves one request on its thread; it holds
// the page's site connection by reference.
class ControlsClass : public Dispatchable, protected host::HostBound {
 public:
  ControlsClass();
  const DispatchTable& dispatchTable() const override;

  Variant Main(Variant& str);

  // ---- Composing
  Variant ControlsClassContent(Variant& ColtrolsType, Variant& ColtrolsTypeSec);
  Variant newControlsClassContent(Variant& ColtrolsType, Variant& ColtrolsTypeSec);
  // True for "writer" or "writer(literal, ...)" where writer is a form writer of this
  // class and every argument a quoted text, a number, True or False.
  static bool IsWriterCall(std::string_view entry);
  // The entries of an editor definition that are writer calls, or tab entries
  // (title, writer call, tab id) around one, joined by ";" again; the rest is logged and left out.
  static std::string HonouredDefinition(const std::string& definition);
  // Runs the statements of ControlsClassContent as the editor page does: each
  // writer call of the kind's definition, in order, with its literal arguments.
  void WriteEditorRows(Variant& ColtrolsType, Variant& ColtrolsTypeSec);

  // ---- Visible rows
  void item_PopContent(Variant& modType, Variant& ColtrolsType, Variant& ColtrolsTypeSec);
  void item_FontStyle();
  void item_DisContent(Variant& item_name, Variant& ColtrolsType, Variant& ColtrolsTypeSec, Variant& DataBaseName);
  void item_SysContent();
  void item_Board_ProsInfoType();
  void item_DisSize(Variant& Width, Variant& Height);
  void item_BgColor(Variant& item_name);
  void item_BgUrl(Variant& item_name);
  void item_AdvUrl(Variant& item_name);
  void item_TotalNum(Variant& item_name);
  void item_RowNum(Variant& item_name);
  void item_MidUrl();
  void item_NewsInfoContent();
  void item_Link_ProsInfoType(Variant& item_name);
  void item_CutInfoNum(Variant& item_name);
  void item_InfoTime();
  void item_DisPage();
  void item_ProsInfoTuijian(Variant& item_name);
  void item_Adv_AdvName(Variant& item_name);
  void item_Adv_AdvSite(Variant& item_name);
  void item_Adv_AdvBlank(Variant& item_name);
  void item_AdvConImg();
  void item_Html_rolls();
  void item_Html_float();
  void item_Ord_oBoardId();
  void item_TitleBorder();
  void ext_Board_DisContent(Variant& hasBoard);
  void ext_Rank_Type();
  void ext_51Ditu_point();
  void ext_DituCompany();

  // ---- Hidden fields
  void Col_DisContent(Variant& item_name);
  void Diy_col_Common(Variant& str);
  void Ext_FriendLink_Content();

 private:
  static const DispatchTable& BuildTable();
  host::RecordsetPtr Open(const std::string& sql);
  // The entries of the kind's editor definition that are writer calls; the rest is logged and left out.
  std::vector<std::string> WriterCalls(const Variant& ColtrolsType, const Variant& ColtrolsTypeSec);
  void Write(std::string_view text) { response().Write(text); }
  void HiddenFields(std::initializer_list<std::string_view> names);
  void PictureRow(std::string_view label, const std::string& name, std::string_view tip, std::string_view types);

  Variant connection_;
  std::shared_ptr<Common_Class> common_;
};

}  // namespace zefra
