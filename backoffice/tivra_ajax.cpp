/*
 * Answers the back office's Ajax requests for the template tag editor and for static page
 * generation, through a dispatch table of three methods. Main comes first: it hands the connection
 * to this object and to its Common_Class helper, and CreateIndex and CreateChanged pass
 * connection_ on to CreateHtmlContent. MainContent picks a handler by the ClassType text, and each
 * handler writes HTML or a status line to the response. GetControlsAjaxVal returns script lines
 * instead of writing them.
 */
#include "backoffice/tivra_ajax.h"

#include <algorithm>
#include <filesystem>

#include "backoffice/changed_pages.h"
#include "backoffice/create_html_content.h"
#include "backoffice/site_settings_file.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/text.h"
#include "render/ov_ext_controls.h"
#include "render/web_function.h"

namespace fs = std::filesystem;

namespace zefra {

ZEFRA_COMPONENT(tivra_ajax, "zefraDll.tivra_ajax");

namespace {

// Appended after a board's name for each board page that could not be made, so each failure comes
// out on a line of its own.
const char* const kFailed = "......更新失败！<BR>";

// Form fields of the tag editor that are not tag parameters.
constexpr std::string_view kEditorFields[] = {"useArea",      "col_f",        "ControlsName", "ControlsMemo",
                                              "ControlsId",   "ControlsCode", "ColtrolsType", "ColtrolsTypeSec",
                                              "IsUsed",       "oldParametersArry", "filename"};

// A linear search over the editor's own form fields; GetControlsAjaxVal skips these, so that only
// tag parameters become preview lines.
bool IsEditorField(std::string_view name) {
  for (std::string_view field : kEditorFields) {
    if (field == name) return true;
  }
  return false;
}

// Accepts one or two ASCII digits: "7" and "12" pass, while "", "123" and "1a" are refused.
bool IsStyleNumber(std::string_view style) {
  return !style.empty() && style.size() <= 2 &&
         std::all_of(style.begin(), style.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A value becomes one statement line of the preview: line breaks would start another statement.
std::string OneLine(std::string value) {
  // Each carriage return and each line feed becomes one space, so "a\r\nb" becomes "a  b" with two
  // spaces and the line keeps its length.
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

}  // namespace

// Starts with a Connection of its own, which Main replaces with the one it is given.
tivra_ajax::tivra_ajax()
    : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& tivra_ajax::dispatchTable() const { return BuildTable(); }

const DispatchTable& tivra_ajax::BuildTable() {
  // The table is built once, on first use, through the function-local static, and every instance
  // shares it.
  static const DispatchTable table = [] {
    DispatchBuilder<tivra_ajax> b("tivra_ajax");
    b.method("Main", &tivra_ajax::Main)
        .method("MainContent", &tivra_ajax::MainContent)
        .method("GetControlsAjaxVal", &tivra_ajax::GetControlsAjaxVal);
    return b.build();
  }();
  return table;
}

// Returns an empty Variant; the connection is kept here and as the helper's CreatConnection, which
// the handlers below read from.
Variant tivra_ajax::Main(Variant& str) {
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

// The three ord_SEL types share the option editor and the two text types share the text editor; a
// type not listed here writes nothing.
void tivra_ajax::MainContent(Variant& ClassType) {
  const std::string type = ClassType.toText();
  if (type == "BoardContent") {
    BoardContent();
  } else if (type == "create_index") {
    CreateIndex();
  } else if (type == "create_changed") {
    CreateChanged();
  } else if (type == "AgainCreateHTML") {
    AgainCreateHTML();
  } else if (type == "GetColtrolsTypeSecVal") {
    ColtrolsTypeSecVal();
  } else if (type == "clkSelDiyMod") {
    StoredTemplate();
  } else if (type == "ord_SELS" || type == "ord_SELR" || type == "ord_SELC") {
    OptionEditor();
  } else if (type == "ord_TEXT" || type == "ord_TXTA") {
    TextEditor();
  } else if (type == "clkSelMod") {
    BuiltinTemplate();
  }
}

// Writes the content control that the BoardType asks for: three page-file radio buttons with the
// second one checked, a link box with quick links to the member pages, or a message for any other
// type.
void tivra_ajax::BoardContent() {
  const std::string boardType = common_->SafeRequest("BoardType").toText();
  if (boardType == "PageFile") {
    Write("<table width='100%' border='0' cellpadding='2' cellspacing='0' bgcolor='#FFFFFF'><tr><td>");
    Write("<input type='radio' class='input_radio' name='BoardContent' id='BoardContentId1' value='Default.html'/>"
          "<label for='BoardContentId1'>首页型</label>");
    Write("<input name='BoardContent' type='radio' class='input_radio' id='BoardContentId2' value='ProFile.html' "
          "checked='checked'/>");
    Write("<label for='BoardContentId2'>简介型</label>");
    Write("<input type='radio' class='input_radio' name='BoardContent' id='BoardContentId3' value='AboutBank.html'/>"
          "<label for='BoardContentId3'>空模板</label>");
    Write("</td></tr></table>");
  } else if (boardType == "DiyUrl") {
    Write("<table width='100%' border='0' cellspacing='0' cellpadding='0' bgcolor='#FFFFFF'>");
    Write("<tr><td width='43%'>");
    Write("<div id='FastUrlDiv' style='display:none; position:absolute; background:#F5F5F5; margin-top:22px;'>");
    Write("<table width='100%' border='1' cellspacing='0' cellpadding='2' bordercolordark='#F5F5F5'>");
    Write(R"(<tr><td style='cursor:hand;' onclick="document.Frm_Board.BoardContent.value='../user/main.asp';FastUrlDiv.style.display='none'">链接到会员中心页面</td>)");
    Write(R"(</tr><tr><td style='cursor:hand;' onclick="document.Frm_Board.BoardContent.value='../user/reg.asp';FastUrlDiv.style.display='none'">链接到会员注册页面</td>)");
    Write(R"(</tr><tr><td style='cursor:hand;' onclick="document.Frm_Board.BoardContent.value='../user/login.asp';FastUrlDiv.style.display='none'">链接到会员登录页面</td>)");
    Write("</tr><tr><td>&nbsp;</td></tr></table></div>");
    Write("<input name=BoardContent type=text id='BoardContent' value='http://' size=60/>");
    Write("</td><td width='57%'>");
    Write(R"(<img src='/manager/images/select.gif' border='0' style='cursor:hand;' onclick="if(FastUrlDiv.style.display==''){FastUrlDiv.style.display='none'}else{FastUrlDiv.style.display=''}" /> )");
    Write("</td></tr></table>");
  } else {
    Write("没有相关的参数可供选择");
  }
}

// Writes one cell for each ControlsClass row of the requested type, with a picture on the template
// server named after the type and subtype; both the picture and the name call goNextStep with the
// subtype.
void tivra_ajax::ColtrolsTypeSecVal() {
  const std::string type = common_->SafeRequest("ColtrolsType").toText();
  Write("<table><tr>");
  auto rs = common_->OpenRecordset(
      common_->CheckSQL("Select * from ControlsClass WHERE ColtrolsType = " + host::QuoteSqlText(type)));
  const std::string pictures = "http://" + server().config().templateServerHost + "/WebService/ColtrolsImages/";
  int cells = 0;
  for (; !rs->EOF_(); rs->MoveNext()) {
    const std::string subType = rs->Field("ColtrolsTypeSec").toText();
    const std::string link = "<a href=\"javascript:goNextStep('" + subType;
    Write("<td><table width='100' border='0' cellspacing='0' cellpadding='5'><tr><td align='center'>" + link +
          "')\">" + "<img src='" + pictures + rs->Field("ColtrolsType").toText() + "_" + subType +
          ".gif' width='75' height='75' border='0' /></a>" + "</td></tr><tr><td align='center'>" + link +
          "')\"><span class='col_tab_text_con'>" + rs->Field("ColtrolsTypeSecName").toText() + "</span></a>" +
          "</td></tr></table></td>");
    // A new row begins after every seventh cell, so 15 subtypes fill rows of 7, 7 and 1.
    if (++cells % 7 == 0) Write("</tr><tr>");
  }
  rs->Close();
  Write("</tr></table>");
}

// Writes the stored text of one Controls_Mod key through CodeToHTML; a key that is not found
// writes nothing.
void tivra_ajax::StoredTemplate() {
  const std::string key = common_->SafeRequest("mod_Content").toText();
  auto rs = common_->OpenRecordset(
      common_->CheckSQL("Select * from Controls_Mod WHERE mod_Content = " + host::QuoteSqlText(key)));
  if (!rs->EOF_()) Write(common_->CodeToHTML(rs->Field("mod_Content_val")).toText());
  rs->Close();
}

void tivra_ajax::OptionEditor() {
  const std::string options = common_->SafeRequest("OnlineOrdVal").toText();
  Write("<table width='100%' border='0' cellpadding='3' cellspacing='1' bordercolordark='#FFFFFF' bgcolor='#CCCCCC' "
        "id='SELS_Tab'>");
  Write("<tr><td width='40%' bgcolor='#FFFFFF' align='center'><strong>显示文本</strong></td>");
  Write("<td width='40%' bgcolor='#FFFFFF' align='center'><strong>控件值</strong></td>");
  Write("<td width='20%' bgcolor='#FFFFFF' align='center'><strong>删除</strong></td>");
  Write("</tr>");
  // An item needs its shown text and its value; an empty item or one without "~" is no option.
  int number = 0;
  // For example, "Red~1$Blue~2$$x" gives two options, numbered 1 and 2, and each number is what
  // its delete link passes to SELS_Del; "" and "x" are skipped without taking a number.
  for (std::string_view item : text::SplitAt(options, '$')) {
    const std::size_t tilde = item.find('~');
    if (tilde == std::string::npos) continue;
    ++number;
    Write("<tr><td bgcolor='#FFFFFF'>" + std::string(item.substr(0, tilde)) + "</td><td bgcolor='#FFFFFF'>" +
          std::string(item.substr(tilde + 1)) + "</td>" + "<td bgcolor='#FFFFFF'>&nbsp;<span onclick='SELS_Del(" +
          std::to_string(number) + ")' style='cursor:hand'>删除</span></td></tr>");
  }
  Write("</table>");
  Write("<table width='100%' border='0' cellspacing='0' cellpadding='1' bordercolordark='#FFFFFF'>");
  Write("<tr><td width='40%' align='center'>");
  Write("<input type='text' name='SELS_Text' style='width:100%;'>        </td>");
  Write("<td width='40%' align='center'>");
  Write("<input type='text' name='SELS_Value' style='width:100%;'>       </td>");
  Write("<td width='20%' align='center'>");
  Write("<input type='button' name='SELS_Btn' value='添加' onClick='SELS_Add(SELS_Text,SELS_Value)'>     </td>");
  Write("</tr><tr>");
  Write("<td><input type='button' name='SELS_Post2' value='保存设置' onclick='SELS_Post_UN()' /></td>");
  Write("<td align='center'>&nbsp;</td><td align='center'>&nbsp;</td>");
  Write("</tr></table>");
}

// Writes a textarea holding the current value, and a button that calls TEXT_Post_UN.
void tivra_ajax::TextEditor() {
  const std::string value = common_->SafeRequest("OnlineOrdVal").toText();
  Write("<table width='100%' border='0' cellspacing='0' cellpadding='4'>");
  Write("<tr><td align='center'>");
  Write("<textarea name='TEXT_Text' style='width:100%; height:120px;'>");
  Write(value);
  Write("</textarea>");
  Write("</td></tr><tr><td>");
  Write("<input type='button' name='SELS_Post' value='保存设置' onClick='TEXT_Post_UN()'>");
  Write("</td></tr></table>");
}

// The built-in template of a tag method and style: only a tag method of the
// rendering classes and a style number may choose one, since an unknown pair
// would be asked of the template server and cached under its name.
void tivra_ajax::BuiltinTemplate() {
  Variant method = common_->SafeRequest("c_mod_Content_Name");
  Variant style = common_->SafeRequest("mod_type");
  const std::string name = method.toText();
  WebFunction tag;
  // A name counts only when it has the "c_" prefix and is a method of WebFunction or of the
  // extension controls.
  const bool known = name.starts_with("c_") && (tag.hasMethod(name) || ovExtControls().hasMethod(name));
  // A refused pair is logged and writes nothing, so the page receives an empty answer.
  if (!known || !IsStyleNumber(style.toText())) {
    host::Log(host::LogLevel::kWarning, "built-in template refused for tag '" + name + "', style '" +
                                            style.toText() + "'");
    return;
  }
  Write(tag.getModCont_ID(method, style).toText());
}

// Makes every board page of the template in use. A board without a page, or one whose save fails,
// is listed with kFailed while the other boards are still made, and RecordSavedPages runs after
// the loop whatever failed.
void tivra_ajax::CreateIndex() {
  CreateHtmlContent pages;
  pages.Main(connection_);
  const std::string templateId = pages.TemplateInUse();
  // The template id is checked before any page is made, so a bad id throws and leaves the pages as
  // they were.
  if (!IsModuleId(templateId)) throw Error("the template in use '" + templateId + "' is not a template id");
  std::string failures;
  for (const auto& board : CreateHtmlContent::BoardPages(*common_->connection(), templateId)) {
    if (!board.page || !pages.SavePage(*board.page)) failures += board.name + kFailed;
  }
  pages.RecordSavedPages();
  Write(failures.empty() ? "更新成功" : failures);
}

void tivra_ajax::CreateChanged() {
  CreateHtmlContent pages;
  pages.Main(connection_);
  const std::string templateId = pages.TemplateInUse();
  if (!IsModuleId(templateId)) throw Error("the template in use '" + templateId + "' is not a template id");
  const auto& source = hostContext().pages;
  if (!source) throw Error("static pages are made by a server of the site: this page has no page source");
  host::Connection& db = *common_->connection();
  // The plan holds the pages to make and the pages to remove; its counts are written and flushed
  // before any page is made, so the owner sees them while the work runs.
  const ChangedPages::Plan plan = ChangedPages::Changed(db, *source, templateId);
  Write("网站共 " + std::to_string(plan.sitePages) + " 个页面，需要更新 " + std::to_string(plan.make.size()) +
        " 个，删除 " + std::to_string(plan.remove.size()) + " 个<BR>");
  response().Flush();
  // Each progress line is flushed as it comes; the flag passed with the line is not looked at.
  const int failures = ChangedPages::MakePages(pages, plan.make, [this](const std::string& line, bool) {
    Write(line + "<BR>");
    response().Flush();
  });
  // Finish runs with the whole plan even when some pages failed; the returned count only picks the
  // closing message.
  ChangedPages::Finish(db, server(), plan);
  Write(failures == 0 ? std::string("更新完毕") : std::to_string(failures) + " 个页面更新失败，原来的文件保留");
}

void tivra_ajax::AgainCreateHTML() {
  Variant key = "(\"SysInfo\")(\"stat_IsOpen\")";
  const std::string generated = FormatDateHost(Date::Now());
  // With the cookie value "2", the /aspx/ cache folder is emptied by removing it and creating it
  // again; any other value records the generation time in /site.xml instead.
  if (common_->getCookie(key).toText() == "2") {
    const fs::path cache = server().MapPath("/aspx/");
    if (fs::exists(cache)) fs::remove_all(cache);
    fs::create_directory(server().MapPath("/aspx"));
  } else {
    const std::string path = server().MapPath("/site.xml");
    std::optional<SiteSettingsFile> settings = SiteSettingsFile::Load(path);
    // A settings file that is missing or will not parse stops the call before anything is written.
    if (!settings) throw Error("/site.xml is missing or has no root element");
    // The first CreateHtml element under data is used, and one is added under the root when there
    // is none; its Time attribute is created if missing, and otherwise overwritten.
    pugi::xml_node record = settings->document().select_node("//data//CreateHtml").node();
    if (!record) record = settings->root().append_child("CreateHtml");
    pugi::xml_attribute time = record.attribute("Time");
    if (!time) time = record.append_attribute("Time");
    time.set_value(generated.c_str());
    // Saved through SiteSettingsFile, which keeps CP936 when the file was read as CP936 and can
    // still hold every character.
    settings->Save(path);
  }
  Write("操作成功!最后生成时间:" + generated);
}

// Makes one assignment line for each form field that is a WebFunction property, is not an editor
// field and is not empty. For example, a Title field holding "a\nb" gives newWebFunction.Title="a
// b" followed by CRLF.
Variant tivra_ajax::GetControlsAjaxVal(Variant& /*ColtrolsType*/) {
  WebFunction tag;
  std::string lines;
  for (const std::string& name : request().FormNames()) {
    if (IsEditorField(name) || !tag.hasProperty(name)) continue;
    const std::string value = common_->SafeRequest(name).toText();
    if (value.empty()) continue;
    lines += "newWebFunction." + name + "=\"" + OneLine(value) + "\"\r\n";
  }
  return lines;
}

}  // namespace zefra
