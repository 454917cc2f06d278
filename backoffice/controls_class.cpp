/*
 * A script-callable component that writes the HTML form rows of the tag editor for a given tag
 * type and sub-type. A tag kind's editor is defined in the ClassAttFun column of the ControlsClass
 * table as ';'-separated entries. Each entry is accepted only if it names a method in this
 * component's dispatch table, with literal arguments. ControlsClassContent and
 * newControlsClassContent turn the accepted entries into script statements for the page, and
 * WriteEditorRows invokes them directly. The item_ and ext_ methods write visible rows, some
 * filled from database tables. The hidden groups write hidden inputs. Main must receive the
 * connection before any method that queries.
 */
#include "backoffice/controls_class.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/html_text.h"
#include "host/log.h"
#include "host/text.h"

namespace zefra {

ZEFRA_COMPONENT(ControlsClass, "zefraDll.ControlsClass");

namespace {

// Ends each generated script statement and each hidden input line.
const char* const kLineBreak = "\r\n";
// Extension list handed to the page's file picker, with every extension followed by a pipe, as in
// the 'jpg|' used for the pay adverts.
const char* const kPictureTypes = "gif|jpg|png|";

// The name becomes a dispatch method of its own, and the fields become that method's hidden inputs
// in the listed order.
struct HiddenGroup {
  const char* name;
  std::vector<std::string_view> fields;
};

// The hidden field groups of the editor, named after the tag type and sub-type they serve.
const std::vector<HiddenGroup>& HiddenGroups() {
  // Built once on first use; the order of fields within a group is the order the hidden inputs are
  // written.
  static const std::vector<HiddenGroup> groups = {
      {"Board_BoardList_CommonAtt",
       {"SysContent", "SysWidth", "SysHeight", "SysBgColor", "SysBgUrl", "CellAlign", "SysTotalNum", "SysRowNum",
        "SysMidUrl"}},
      {"NewsInfo_NewsInfoBoard_CommonAtt",
       {"ProsInfoType", "NewsInfoWidth", "NewsInfoHeight", "NewsInfoBgColor", "NewsInfoBgUrl", "CellAlign",
        "NewsInfoTotalNum", "NewsInfoRowNum", "Targeted"}},
      {"NewsInfo_NewsInfoList_CommonAtt",
       {"NewsInfoWidth", "NewsInfoHeight", "NewsInfoBgColor", "NewsInfoBgUrl", "CutInfoNum", "InfoTime", "Att_paixu",
        "Targeted", "ProsInfoImg", "ProsInfoTuijian", "NewsInfoTotalNum", "NewsInfoRowNum"}},
      {"ProsInfo_ProsInfoBoard_CommonAtt",
       {"ProsInfoType", "ProsInfoWidth", "ProsInfoHeight", "ProsInfoBgColor", "ProsInfoBgUrl", "CellAlign",
        "ProsInfoTotalNum", "ProsInfoRowNum", "Targeted"}},
      {"ProsInfo_ProsInfoList_CommonAtt",
       {"ProsInfoWidth", "ProsInfoHeight", "ProsInfoBgColor", "ProsInfoBgUrl", "CutInfoNum", "ProsInfoTuijian", "isNew",
        "isHot", "Att_paixu", "ProsInfoTotalNum", "ProsInfoRowNum", "Targeted"}},
      {"Adv_LogoAdv_CommonAtt",
       {"AdvWidth", "AdvHeight", "AdvName", "AdvUrl", "AdvSite", "AdvBlank", "AdvBgUrl", "imgStyle", "AdvAlign"}},
      {"Adv_PopAdv_CommonAtt", {"AdvWidth", "AdvHeight", "AdvName"}},
      {"Adv_FloatAdv_CommonAtt", {"AdvWidth", "AdvHeight", "AdvName", "AdvUrl", "AdvSite", "AdvBlank"}},
      {"Adv_TwoAdv_CommonAtt",
       {"AdvWidth", "AdvHeight", "AdvName", "AdvUrl", "AdvSite", "AdvLeft", "AdvTop", "AdvName_R", "AdvUrl_R",
        "AdvSite_R", "IsCanScroll", "IsCanClose", "AdvBlank"}},
      {"Adv_PayAdv_CommonAtt",
       {"AdvWidth", "AdvHeight", "AdvName", "AdvConUrl1", "AdvConUrl2", "AdvConUrl3", "AdvConUrl4", "AdvConUrl5",
        "AdvConImg1", "AdvConImg2", "AdvConImg3", "AdvConImg4", "AdvConImg5"}},
      {"OnlineOrd_OrdShow_CommonAtt", {"ProsInfoContent", "OrdCheckType", "ReturnPage"}},
      {"OnlineOrd_QuestionNaire_CommonAtt", {"QuestionId"}},
      {"ProsInfo_ShoppingCart_CommonAtt", {"CartStyle", "ViewMyCart"}},
      {"Ext_ConnTreeMenu_CommonAtt", {"DisContent", "DisTopName"}},
      {"Ext_ConnDropMenu_CommonAtt", {"DisContent", "Rank_Type"}},
      {"Ext_Conn51Ditu_CommonAtt", {"Ditu_point", "DituCompany", "SysWidth", "SysHeight"}},
      {"Ext_FriendLink_CommonAtt",
       {"ProsInfoType", "NewsInfoWidth", "NewsInfoHeight", "NewsInfoBgColor", "NewsInfoBgUrl", "CellAlign",
        "NewsInfoTotalNum", "NewsInfoRowNum", "Targeted"}},
      {"Ext_UserLogin_CommonAtt", {"ProsInfoType", "ReturnPage_UserLogin"}},
      {"TitleBorder",
       {"Common_Title", "Common_Border", "Common_DropList", "Common_Color", "Common_txtMore", "Common_tagMore",
        "Common_urlMore"}},
      {"FontStyle", {"FontStyle"}},
      {"ModContent", {"mod_Content"}},
      {"open_col_PageList", {"NewsInfoPage", "NewsInfoPageNum", "NewsInfoPageStyle", "NewsInfoPageLanguage"}},
      {"open_col_MsClass",
       {"MsClass", "Ms_Direction", "Ms_Width", "Ms_Height", "Ms_Step", "Ms_Timer", "Ms_DelayTime", "Ms_WaitTime",
        "Ms_ScrollStep"}},
      {"ControlsDisplay", {"Width", "Height", "divAlign", "overflow"}},
      {"open_col_ImageEdito",
       {"open_col_ImageEditor", "ImageEditor_txWidth", "ImageEditor_txHeight", "ImageEditor_hfBottomcolorTmp"}},
  };
  return groups;
}

// Stored text (a name, a key) as the text of an element or of a single-quoted attribute.
std::string Shown(const Variant& stored) { return host::HtmlAttributeText(stored.toText()); }

// The page's script writes statement text between double quotes, where a double quote is doubled.
std::string ScriptQuoted(std::string_view text) { return Common_Class::ReplaceText(std::string(text), "\"", "\"\""); }

// One literal argument of a writer call: "text" (no quote inside), a number, True or False.
bool IsLiteral(std::string_view arg) {
  const std::string value = Trim(arg);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    // Accepts a quoted value only when the first quote after the opening one is the closing one:
    // "abc" passes, "a"b" does not.
    return value.find('"', 1) == value.size() - 1;
  }
  if (EqualsNoCase(value, "True") || EqualsNoCase(value, "False")) return true;
  // Unquoted text passes when it is non-empty and made only of digits, '-' and '.'; the characters
  // are checked, not their arrangement.
  return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// The value of an argument that IsLiteral accepts.
Variant LiteralValue(std::string_view arg) {
  const std::string value = Trim(arg);
  // Relies on IsLiteral having accepted the text. Quotes are stripped, True/False in any case
  // become a bool, text with a dot becomes a double, and anything else becomes a long long: "12"
  // gives 12 and "1.5" gives 1.5.
  if (value.front() == '"') return value.substr(1, value.size() - 2);
  if (EqualsNoCase(value, "True") || EqualsNoCase(value, "False")) return EqualsNoCase(value, "True");
  if (value.find('.') != std::string::npos) return std::stod(value);
  return static_cast<long long>(std::stoll(value));
}

// The editor definition of a tag kind: the ClassAttFun entries, or nothing.
std::vector<std::string> DefinitionEntries(Common_Class& common, const Variant& type, const Variant& subType) {
  // Both values are quoted as SQL text and the statement passes CheckSQL; only the first matching
  // row's definition is used.
  auto rs = common.OpenRecordset(common.CheckSQL("Select * from ControlsClass WHERE ColtrolsType = " +
                                                 host::QuoteSqlText(type.toText()) + " AND ColtrolsTypeSec = " +
                                                 host::QuoteSqlText(subType.toText())));
  std::vector<std::string> entries;
  // No matching row, or an empty definition, yields no entries at all rather than one empty entry.
  if (rs->EOF_()) return entries;
  const std::string definition = rs->Field("ClassAttFun").toText();
  if (definition.empty()) return entries;
  // Empty pieces are kept: "a;;b" gives "a", "", "b", and a trailing ';' adds a final empty entry.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = definition.find(';', start);
    entries.push_back(definition.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

// Always returns at least one part: "" gives {""}, and "a,b" gives "a", "b".
std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

// Starts with its own fresh connection; Main replaces it with the caller's.
ControlsClass::ControlsClass()
    : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& ControlsClass::dispatchTable() const { return BuildTable(); }

// Built once and shared by every instance. IsWriterCall also looks names up here, so registering a
// method is what makes definitions allowed to call it.
const DispatchTable& ControlsClass::BuildTable() {
  static const DispatchTable table = [] {
    DispatchBuilder<ControlsClass> b("ControlsClass");
    b.method("Main", &ControlsClass::Main)
        .method("ControlsClassContent", &ControlsClass::ControlsClassContent)
        .method("newControlsClassContent", &ControlsClass::newControlsClassContent)
        .method("item_PopContent", &ControlsClass::item_PopContent)
        .method("item_FontStyle", &ControlsClass::item_FontStyle)
        .method("item_DisContent", &ControlsClass::item_DisContent)
        .method("item_SysContent", &ControlsClass::item_SysContent)
        .method("item_Board_ProsInfoType", &ControlsClass::item_Board_ProsInfoType)
        .method("item_DisSize", &ControlsClass::item_DisSize)
        .method("item_BgColor", &ControlsClass::item_BgColor)
        .method("item_BgUrl", &ControlsClass::item_BgUrl)
        .method("item_AdvUrl", &ControlsClass::item_AdvUrl)
        .method("item_TotalNum", &ControlsClass::item_TotalNum)
        .method("item_RowNum", &ControlsClass::item_RowNum)
        .method("item_MidUrl", &ControlsClass::item_MidUrl)
        .method("item_NewsInfoContent", &ControlsClass::item_NewsInfoContent)
        .method("item_Link_ProsInfoType", &ControlsClass::item_Link_ProsInfoType)
        .method("item_CutInfoNum", &ControlsClass::item_CutInfoNum)
        .method("item_InfoTime", &ControlsClass::item_InfoTime)
        .method("item_DisPage", &ControlsClass::item_DisPage)
        .method("item_ProsInfoTuijian", &ControlsClass::item_ProsInfoTuijian)
        .method("item_Adv_AdvName", &ControlsClass::item_Adv_AdvName)
        .method("item_Adv_AdvSite", &ControlsClass::item_Adv_AdvSite)
        .method("item_Adv_AdvBlank", &ControlsClass::item_Adv_AdvBlank)
        .method("item_AdvConImg", &ControlsClass::item_AdvConImg)
        .method("item_Html_rolls", &ControlsClass::item_Html_rolls)
        .method("item_Html_float", &ControlsClass::item_Html_float)
        .method("item_Ord_oBoardId", &ControlsClass::item_Ord_oBoardId)
        .method("item_TitleBorder", &ControlsClass::item_TitleBorder)
        .method("ext_Board_DisContent", &ControlsClass::ext_Board_DisContent)
        .method("ext_Rank_Type", &ControlsClass::ext_Rank_Type)
        .method("ext_51Ditu_point", &ControlsClass::ext_51Ditu_point)
        .method("ext_DituCompany", &ControlsClass::ext_DituCompany)
        .method("Col_DisContent", &ControlsClass::Col_DisContent)
        .method("Diy_col_Common", &ControlsClass::Diy_col_Common)
        .method("Ext_FriendLink_Content", &ControlsClass::Ext_FriendLink_Content);
    // Each hidden group becomes a method taking no arguments that writes one hidden input per
    // field.
    for (const HiddenGroup& group : HiddenGroups()) {
      // The pointer refers into the function-local static vector, which lives for the rest of the
      // program, so the lambda never outlives it.
      const std::vector<std::string_view>* fields = &group.fields;
      b.method(group.name, std::function<Variant(ControlsClass&, std::span<Variant>)>(
                               [fields, name = std::string(group.name)](ControlsClass& self, std::span<Variant> args) {
                                 RequireAtMost(args, 0, name);
                                 for (std::string_view field : *fields) {
                                   self.Write("<input type='hidden' name='" + std::string(field) + "'>" + kLineBreak);
                                 }
                                 return Variant();
                               }));
    }
    return b.build();
  }();
  return table;
}

Variant ControlsClass::Main(Variant& str) {
  // The same connection goes to both holders, because this object's queries run through common_
  // and not through connection_.
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

// Every query of this component passes through CheckSQL before it is opened.
host::RecordsetPtr ControlsClass::Open(const std::string& sql) { return common_->OpenRecordset(common_->CheckSQL(sql)); }

// ---- Composing

bool ControlsClass::IsWriterCall(std::string_view entry) {
  // The name is the text before '(' or the whole entry. Main and the two content builders are
  // refused so a definition cannot invoke them, and the name must be in the dispatch table.
  const std::string call = Trim(entry);
  const std::size_t open = call.find('(');
  const std::string name = Trim(std::string_view(call).substr(0, open));
  if (name.empty() || EqualsNoCase(name, "Main") || EqualsNoCase(name, "ControlsClassContent") ||
      EqualsNoCase(name, "newControlsClassContent") || !BuildTable().find(name)) {
    return false;
  }
  if (open == std::string::npos) return true;
  // With a parenthesis the call must end in ')': item_BgUrl("SysBgUrl") passes, while
  // item_BgUrl(x) fails because x is not a literal.
  if (call.back() != ')') return false;
  const std::string inner = call.substr(open + 1, call.size() - open - 2);
  if (Trim(inner).empty()) return true;
  // Quoted arguments hold no quote and no comma, so the list splits on commas.
  for (const std::string& arg : SplitOn(inner, ',')) {
    if (!IsLiteral(arg)) return false;
  }
  return true;
}

// Keeps an entry that is itself a writer call, or that has the tab form title,writer,tab with a
// writer call second, such as "Font,item_FontStyle,t1". Other entries are logged and dropped, and
// the kept ones are rejoined with ';'.
std::string ControlsClass::HonouredDefinition(const std::string& definition) {
  std::string kept;
  if (definition.empty()) return kept;
  for (const std::string& entry : SplitOn(definition, ';')) {
    const std::vector<std::string> parts = SplitOn(entry, ',');
    if (!IsWriterCall(entry) && !(parts.size() >= 3 && IsWriterCall(parts[1]))) {
      host::Log(host::LogLevel::kWarning, "tag editor: entry '" + entry + "' is no writer call, left out");
      continue;
    }
    kept += (kept.empty() ? "" : ";") + entry;
  }
  return kept;
}

// Only the plain form passes here; a tab-form entry fails because its whole text, commas included,
// is taken as the method name.
std::vector<std::string> ControlsClass::WriterCalls(const Variant& ColtrolsType, const Variant& ColtrolsTypeSec) {
  std::vector<std::string> calls;
  for (std::string& entry : DefinitionEntries(*common_, ColtrolsType, ColtrolsTypeSec)) {
    if (IsWriterCall(entry)) {
      calls.push_back(std::move(entry));
    } else {
      host::Log(host::LogLevel::kWarning, "tag editor: entry '" + entry + "' is no writer call, left out");
    }
  }
  return calls;
}

Variant ControlsClass::ControlsClassContent(Variant& ColtrolsType, Variant& ColtrolsTypeSec) {
  std::string text;
  for (const std::string& entry : WriterCalls(ColtrolsType, ColtrolsTypeSec)) {
    // Each accepted entry becomes a statement the page script runs against its object named
    // newControlsClass, one per line.
    text += "Call newControlsClass." + entry + kLineBreak;
  }
  return text;
}

// Produces the same rows without a script. The literal arguments are converted to Variants and the
// method is invoked by name on this object.
void ControlsClass::WriteEditorRows(Variant& ColtrolsType, Variant& ColtrolsTypeSec) {
  for (const std::string& entry : WriterCalls(ColtrolsType, ColtrolsTypeSec)) {
    const std::string statement = Trim(entry);
    const std::size_t open = statement.find('(');
    std::vector<Variant> arguments;
    if (open != std::string::npos) {
      // The -2 drops the closing parenthesis, which IsWriterCall guarantees is the last character.
      const std::string inner = statement.substr(open + 1, statement.size() - open - 2);
      if (!Trim(inner).empty()) {
        for (const std::string& arg : SplitOn(inner, ',')) arguments.push_back(LiteralValue(arg));
      }
    }
    call(Trim(std::string_view(statement).substr(0, open)), arguments);
  }
}

// Expects every entry in the tab form title,writer,tab. An entry with fewer than three comma parts
// throws and aborts the whole content, while an entry with a rejected writer is only logged and
// skipped.
Variant ControlsClass::newControlsClassContent(Variant& ColtrolsType, Variant& ColtrolsTypeSec) {
  std::string text;
  int tab = 0;
  for (const std::string& entry : DefinitionEntries(*common_, ColtrolsType, ColtrolsTypeSec)) {
    const std::vector<std::string> parts = SplitOn(entry, ',');
    if (parts.size() < 3) throw Error("tag editor: entry '" + entry + "' has no title, writer and tab id");
    // The number is taken before the writer check, so ids follow entry positions: entries A, bad
    // B, C give title_tab_td_0 and title_tab_td_2.
    const int number = tab++;
    if (!IsWriterCall(parts[1])) {
      host::Log(host::LogLevel::kWarning, "tag editor: entry '" + entry + "' is no writer call, left out");
      continue;
    }
    text += "newControlsClass." + parts[1] + kLineBreak;
    // The title and tab id sit inside a double-quoted Response.Write string, so their quotes are
    // doubled, and the onClick attribute's own quotes are written as "".
    text += "Response.Write \"<td id='title_tab_td_" + std::to_string(number) +
            "' width='70' align='center' class='title_tab_td' onClick=\"\"clk_title_tab_td(this,'" +
            ScriptQuoted(parts[2]) + "')\"\">\"" + kLineBreak;
    text += "Response.Write \"<nobr>" + ScriptQuoted(parts[0]) + "</nobr></td>\"" + kLineBreak;
  }
  return text;
}

// ---- Visible rows

void ControlsClass::item_PopContent(Variant& modType, Variant& ColtrolsType, Variant& ColtrolsTypeSec) {
  const std::string type = modType.toText();
  std::string label, first, field, title;
  // Only HTML, MOD and ReturnPage set the texts; any other type writes the row with empty label,
  // field and title but still queries by that type.
  if (type == "HTML") {
    label = "选择内容", first = "选择广告内容", field = "mod_Content", title = "HTML专用编辑器";
  } else if (type == "MOD") {
    label = "标签模板", first = "使用默认模板", field = "mod_Content", title = "编辑标签模板";
  } else if (type == "ReturnPage") {
    label = "返回页面", first = "使用默认返回方式", field = "ReturnPage", title = "HTML专用编辑器";
  }
  Write("<tr><td>" + label + ":</td><td>");
  Write("<select name='" + field + "' style='width:128px;' onchange='PopContent_Chg(this,document.Frm.btn" + field +
        ")'>");
  Write("<option value=''>" + first + "</option>");
  std::string sql = "select * from Controls_Mod WHERE modType=" + host::QuoteSqlText(type);
  // Each filter is added only when its value is non-empty, so empty values list the templates of
  // every class.
  if (!ColtrolsType.toText().empty()) sql += " AND ClassType =" + host::QuoteSqlText(ColtrolsType.toText());
  if (!ColtrolsTypeSec.toText().empty()) sql += " AND ColtrolsTypeSec =" + host::QuoteSqlText(ColtrolsTypeSec.toText());
  for (auto rs = Open(sql); !rs->EOF_(); rs->MoveNext()) {
    // Stored values are escaped with Shown because they land in a single-quoted attribute and
    // element text.
    Write("<option value='" + Shown(rs->Field("mod_Content")) + "'>" + Shown(rs->Field("mod_Content_Name")) +
          "</option>");
  }
  Write("</select>");
  // The button opens the template editor with the current selection's value, so the dropdown's
  // field name is repeated inside the script.
  Write("<input type='button' name='btn" + field +
        "' value='新建' onclick=\"sharehotdesk('open_col_Mod.asp?useArea='+document.Frm.useArea.value+'&modType=" +
        type + "&ColtrolsType=" + ColtrolsType.toText() + "&ColtrolsTypeSec=" + ColtrolsTypeSec.toText() +
        "&mod_Content='+document.Frm." + field + "[document.Frm." + field + ".selectedIndex].value,'" + title +
        "','640','380','share_con',false);\" />");
  Write("</td></tr>");
}

void ControlsClass::item_FontStyle() {
  Write("<tr><td>文字样式:</td><td>");
  Write("<select name='FontStyle' style='width:128px;' onchange='FontStyle_Chg()'>");
  Write("<option value=''>使用默认样式</option>");
  // Every stored style is offered, after an empty option that keeps the default.
  for (auto rs = Open("select * from Controls_style"); !rs->EOF_(); rs->MoveNext()) {
    Write("<option value='" + Shown(rs->Field("FontStyle")) + "'>" + Shown(rs->Field("FontStyle_Name")) +
          "</option>");
  }
  Write("</select>");
  Write("<input type='button' name='btnFontStyle' value='新建' onclick=\"sharehotdesk('open_col_FontStyle.asp?useArea='+"
        "document.Frm.useArea.value+'&FontStyle='+document.Frm.FontStyle[document.Frm.FontStyle.selectedIndex].value,"
        "'文字样式专用编辑器','640','380','share_con',false);\" />");
  Write("</td></tr>");
}

void ControlsClass::item_DisContent(Variant& item_name, Variant& ColtrolsType, Variant& ColtrolsTypeSec,
                                    Variant& DataBaseName) {
  const std::string name = item_name.toText();
  Write("<tr><td width='80'>显示内容:</td><td width='221'> ");
  Write("<input type='hidden' name='" + name + "'><input type='button' name='btn" + name +
        "' value='设置显示内容' style='border:0px;' onclick=\"sharehotdesk('open_col_DisContent.asp?ProsInfoContent='+"
        "document.Frm." + name + ".value+'&ColtrolsType=" + ColtrolsType.toText() + "&ColtrolsTypeSec=" +
        ColtrolsTypeSec.toText() + "&DataBaseName=" + DataBaseName.toText() +
        "','选择标签显示内容','640','380','share_con',false);\" />");
  Write("</td></tr>");
}

void ControlsClass::item_SysContent() {
  Write("<tr><td width='80'>显示内容:</td><td width='221'>");
  Write("<select name='SysContent' style='width:145px;' onfocus=\"GetWebInfo('SysContent')\">");
  Write("<option value='0'>网站所有一级主栏目</option>");
  // Only top-level boards are listed. The reserved values '0' and '1' come before and after them,
  // so a board id is what distinguishes a choice of sub-categories.
  for (auto rs = Open("Select * from Board Where BoardFloat='0' Order By BoardFloat,ProRanked"); !rs->EOF_();
       rs->MoveNext()) {
    Write("<option value='" + Shown(rs->Field("BoardId")) + "'>[" + Shown(rs->Field("BoardName")) +
          "]下二级分类</option>");
  }
  Write("<option value='1'>脚注栏目</option></select>");
  Write("</td></tr>");
}

void ControlsClass::item_Board_ProsInfoType() {
  Write("<tr><td>显示效果:</td><td>");
  Write("<select name='ProsInfoType' style='width:145px;'><option value=''>无</option><option value='1'>下拉菜单效果"
        "</option></select>");
  Write("</td></tr>");
}

void ControlsClass::item_DisSize(Variant& Width, Variant& Height) {
  Write("<tr><td>显示大小:</td>");
  // The arguments are the input names, not sizes; both inputs start empty.
  Write("<td><input type='text' name='" + Width.toText() +
        "' style='width:30px;' value='' onfocus=\"GetWebInfo('表示菜单总宽度,可用百分比(%)或像素值(px)表示')\">"
        "&nbsp;×&nbsp;<input type='text' name='" + Height.toText() +
        "' style='width:30px;' value='' onfocus=\"GetWebInfo('表示菜单总高度,可用百分比(%)或像素值(px)表示')\">");
  Write("</td></tr>");
}

void ControlsClass::item_BgColor(Variant& item_name) {
  const std::string name = item_name.toText();
  Write("<tr><td>背景颜色:</td>");
  Write("<td><input type='text' name='" + name + "' style='width:50px;' value=''> <span id='c" + name +
        "' style='cursor:pointer;border:1px solid #999;width:16px;' onclick=\"callColorDlg('c" + name +
        "','document.Frm." + name + "')\">&nbsp;&nbsp;&nbsp;&nbsp;</span>");
  Write("</td></tr>");
}

// Shared by the background, picture and separator rows; `types` is passed unchanged to the page's
// file picker.
void ControlsClass::PictureRow(std::string_view label, const std::string& name, std::string_view tip,
                               std::string_view types) {
  Write("<tr><td>" + std::string(label) + ":</td>");
  Write("<td><input type='text' name='" + name + "' style='width:110px;' value=''> <img src='images/RectImg.gif' "
        "style='cursor:pointer;' alt='" + std::string(tip) + "' onclick=\"SelectFile_con('" + name + "','" +
        std::string(types) + "')\">");
  Write("</td></tr>");
}

void ControlsClass::item_BgUrl(Variant& item_name) { PictureRow("背景图像", item_name.toText(), "设置背景图", kPictureTypes); }

void ControlsClass::item_AdvUrl(Variant& item_name) { PictureRow("图片地址", item_name.toText(), "设置图片", kPictureTypes); }

// Fixed to SysMidUrl, the name listed in the Board_BoardList_CommonAtt hidden group.
void ControlsClass::item_MidUrl() { PictureRow("分&nbsp;隔&nbsp;符", "SysMidUrl", "设置分隔图片", kPictureTypes); }

void ControlsClass::item_TotalNum(Variant& item_name) {
  Write("<tr><td>显示条数:</td>");
  Write("<td><input type='text' name='" + item_name.toText() +
        "' style='width:30px;' value='' title='0为显示所有'> <font color='#999999'>0表示显示所有</font>");
  Write("</td></tr>");
}

void ControlsClass::item_RowNum(Variant& item_name) {
  Write("<tr><td>每行条数:</td>");
  Write("<td><input type='text' name='" + item_name.toText() +
        "' style='width:30px;' value='' title='0为显示所有'> <font color='#999999'>0表示显示所有</font>");
  Write("</td></tr>");
}

void ControlsClass::item_NewsInfoContent() {
  Write("<tr><td width='80'>显示内容:</td><td width='221'>");
  Write("<select name='NewsInfoContent' style='width:145px;'><option value=''>选择显示内容</option>");
  // Each news board is followed by its ns_Board rows. A sub-row's value joins both ids with 'i',
  // so board 12 with sub-board 3 gives "12i3".
  for (auto boards = Open("Select * from Board Where BoardType='NewsInfo' Order By BoardFloat,ProRanked");
       !boards->EOF_(); boards->MoveNext()) {
    const std::string boardId = boards->Field("BoardId").toText();
    // Escaped once and reused as the prefix of every sub-board's label.
    const std::string boardName = Shown(boards->Field("BoardName"));
    Write("<option value='" + Shown(boardId) + "'>" + boardName + "</option>");
    for (auto rs = Open("select * from ns_Board Where oBoardId=" + host::QuoteSqlText(boardId)); !rs->EOF_();
         rs->MoveNext()) {
      Write("<option value='" + Shown(boardId + "i" + rs->Field("BoardId").toText()) + "'>" + boardName + "-" +
            Shown(rs->Field("BoardName")) + "</option>");
    }
  }
  Write("</select>");
  Write("</td></tr>");
}

void ControlsClass::item_Link_ProsInfoType(Variant& item_name) {
  Write("<tr><td>链接方式:</td><td>");
  Write("<select name='" + item_name.toText() +
        "' style='width:145px;'><option value=''>链接至本级分类</option><option value='1'>链接至下级分类</option>"
        "</select>");
  Write("</td></tr>");
}

void ControlsClass::item_CutInfoNum(Variant& item_name) {
  Write("<tr><td>截取文字:</td>");
  Write("<td><input type='text' name='" + item_name.toText() +
        "' style='width:30px;' value=''> <font color='#999999'>0表示不截取</font>");
  Write("</td></tr>");
}

void ControlsClass::item_InfoTime() {
  Write("<tr><td>显示时间:</td><td>");
  // The option with an empty value is preselected, so leaving it untouched submits an empty value.
  Write("<select name='InfoTime' style='width:145px;'><option value='0'>不显示</option><option value='1'>"
        "2007-4-28 20:08:23</option><option value='' selected>2007-4-28(默认)</option><option value='3'>"
        "2007年4月28日</option><option value='4'>20:08</option></select>");
  Write("</td></tr>");
}

void ControlsClass::item_DisPage() {
  Write("<tr><td>显示分页:</td><td>");
  Write("<input type='checkbox' name='NewsInfoPage' value='Yes' onclick=\"document.getElementById('S_NewsInfoPageNum')"
        ".style.display=this.checked?'':'none';\"><span id='S_NewsInfoPageNum' style='display:none;'>每页记录"
        "<input type='text' name='NewsInfoPageNum' style='width:30px;' value=''>效果<select name='NewsInfoPageStyle'>"
        "<option value=''>常规</option><option value='2'>简洁</option></select></span>");
  Write("</td></tr>");
}

void ControlsClass::item_ProsInfoTuijian(Variant& item_name) {
  Write("<tr><td>显示推荐:</td><td>");
  Write("<input type='checkbox' name='" + item_name.toText() + "' value='Yes'>只显示推荐信息");
  Write("</td></tr>");
}

void ControlsClass::item_Adv_AdvName(Variant& item_name) {
  Write("<tr><td width='80' align='center'>广告名称:</td>");
  Write("<td width='221'><input type='text' name='" + item_name.toText() + "' value=''>");
  Write("</td></tr>");
}

void ControlsClass::item_Adv_AdvSite(Variant& item_name) {
  Write("<tr><td width='80' align='center'>链接网址:</td>");
  Write("<td width='221'><input type='text' name='" + item_name.toText() + "' value=''>");
  Write("</td></tr>");
}

void ControlsClass::item_Adv_AdvBlank(Variant& item_name) {
  Write("<tr><td width='80' align='center'>打开方式:</td><td width='221'><select name='");
  Write(item_name.toText() + "'><option value=''>原窗口</option><option value='_blank'>新窗口</option></select>");
  Write("</td></tr>");
}

void ControlsClass::item_AdvConImg() {
  Write("<tr><td colspan='2'><table width='100%' border='0' cellspacing='0' cellpadding='2'>");
  Write("<tr><td colspan='2'>注：图片格式只能为：<b><font color='red'>JPG</font></b></td></tr>");
  // Writes five image and link pairs, AdvConImg1..5 and AdvConUrl1..5, the names in the
  // Adv_PayAdv_CommonAtt group; each clear button empties both fields of its own pair.
  for (int n = 1; n <= 5; ++n) {
    const std::string i = std::to_string(n);
    Write("<tr><td>图片地址" + i + ":</td><td><input type='text' name='AdvConImg" + i +
          "' style='width:110px;' value='' onfocus=\"GetWebInfo('您可手工输入图片路径,或从图库中选择')\"> "
          "<img src='images/RectImg.gif' style='cursor:pointer;' alt='设置背景图' onclick=\"SelectFile_con('AdvConImg" +
          i + "','jpg|')\"> <input type='button' value='清除' onclick=\"document.Frm.AdvConImg" + i +
          ".value='';document.Frm.AdvConUrl" + i + ".value='';\"></td></tr>");
    Write("<tr><td>链接地址" + i + ":</td><td><input type='text' name='AdvConUrl" + i + "' value=''></td></tr>");
  }
  Write("</table></td></tr>");
}

void ControlsClass::item_Html_rolls() {
  Write("<tr><td>滚动效果:</td><td><input type='hidden' name='MsClass'>");
  static const char* const kFields[] = {"Ms_Direction", "Ms_Width",     "Ms_Height",   "Ms_Step",
                                        "Ms_Timer",     "Ms_DelayTime", "Ms_WaitTime", "Ms_ScrollStep"};
  // Builds a JavaScript string concatenation. Each field adds, for example,
  // "&Ms_Width='+document.Frm.Ms_Width.value+'", so the popup receives the current hidden values.
  std::string query = "MsClass='+document.Frm.MsClass.value+'";
  for (const char* field : kFields) {
    Write("<input type='hidden' name='" + std::string(field) + "'>");
    query += std::string("&") + field + "='+document.Frm." + field + ".value+'";
  }
  Write("<input type='button' value='滚动效果设置' style='border:0px;' onclick=\"sharehotdesk('open_col_MsClass.asp?" +
        query + "','滚动效果设置','640','380','share_con',false);\" />");
  Write("</td></tr>");
}

void ControlsClass::item_Html_float() {
  Write("<tr><td>漂浮效果:</td><td>");
  Write("<select name='float' id='float'><option value='' selected>无</option><option value='1'>自由飘动</option>"
        "</select>");
  Write("</td></tr>");
}

void ControlsClass::item_Ord_oBoardId() {
  Write("<tr><td width='80'>显示内容:</td><td width='221'>");
  Write("<select name='ProsInfoContent' style='width:145px;'>");
  // Only online-order boards are listed and there is no empty option, so the first board is
  // selected by default.
  for (auto rs = Open("Select * from Board Where BoardType='OnlineOrd' Order By BoardFloat,ProRanked"); !rs->EOF_();
       rs->MoveNext()) {
    Write("<option value='" + rs->Field("BoardId").toText() + "'>" + rs->Field("BoardName").toText() + "</option>");
  }
  Write("</select>");
  Write("</td></tr>");
}

void ControlsClass::item_TitleBorder() {
  Write("<tr><td width='80'>标题/边框:</td><td width='221'>");
  Write("<input type='hidden' name='Common_Title'><input type='hidden' name='Common_Border'>"
        "<input type='button' name='btn' value='设置显示内容' style='border:0px;' onclick=\"sharehotdesk("
        "'open_col_TitleBorder.asp?Common_Title='+document.Frm.Common_Title.value+'&Common_Border='+"
        "document.Frm.Common_Border.value+'&ColtrolsType=&ColtrolsTypeSec=','设置标签标题和边框','600','420',"
        "'share_con',false);\" />");
  Write("</td></tr>");
}

void ControlsClass::ext_Board_DisContent(Variant& hasBoard) {
  Write("<tr><td width='80'>显示内容:</td><td width='221'>");
  Write("<select name='DisContent' style='width:145px;'>");
  // When hasBoard is true, a whole-site choice "Board,0" comes first.
  if (hasBoard.toBool()) Write("<option value='Board,0'>网站栏目</option>");
  for (auto rs = Open("select * FROM Board Where BoardType='ProsInfo' OR BoardType='NewsInfo' OR "
                      "BoardType='FileInfo' OR BoardType='GuestInfo' ORDER BY ProRanked");
       !rs->EOF_(); rs->MoveNext()) {
    // Each value is "type,id", for example "NewsInfo,5".
    Write("<option value='" + rs->Field("BoardType").toText() + "," + rs->Field("BoardId").toText() + "'>" +
          rs->Field("BoardName").toText() + "</option>");
  }
  Write("</select>");
  Write("</td></tr>");
}

void ControlsClass::ext_Rank_Type() {
  Write("<tr><td width='80'>排列方式:</td><td width='221'>");
  Write("<select name='Rank_Type' style='width:145px;'><option value='1'>横排</option><option value='0'>竖排</option>"
        "</select>");
  Write("</td></tr>");
}

void ControlsClass::ext_51Ditu_point() {
  Write("<tr><td width='80'>标注位置:</td><td width='221'>");
  Write("<input type='hidden' name='Ditu_point'><input type='button' value='标注位置' onclick=\"sharehotdesk("
        "'open_col_51Ditu.asp?Ditu_point='+document.Frm.Ditu_point.value,'标注位置','640','380','share_con',false);\"");
  Write("</td></tr>");
}

void ControlsClass::ext_DituCompany() {
  Write("<tr><td width='80'>标注名称:</td><td width='221'>");
  Write("<input type='text' name='DituCompany' value=''>");
  Write("</td></tr>");
}

// ---- Hidden fields

void ControlsClass::HiddenFields(std::initializer_list<std::string_view> names) {
  // Writes one hidden input per name, each followed by CRLF.
  for (std::string_view name : names) Write("<input type='hidden' name='" + std::string(name) + "'>" + kLineBreak);
}

void ControlsClass::Col_DisContent(Variant& item_name) { HiddenFields({item_name.toText()}); }

void ControlsClass::Diy_col_Common(Variant& str) {
  const std::string names = str.toText();
  if (names.empty()) return;
  // Names are separated by ':': "A:B" writes two inputs, and "A::B" also writes one with an empty
  // name.
  for (const std::string& name : SplitOn(names, ':')) HiddenFields({name});
}

// Writes nothing; because it is registered in the dispatch table, a definition that names it still
// passes IsWriterCall.
void ControlsClass::Ext_FriendLink_Content() {}

}  // namespace zefra
