/*
 * Frames a tag's finished HTML for the script host. Out wraps the content up to three times, inner
 * to outer: a scrolling marquee box when MsClass is set, then a title bar and image border or a
 * sized div, then a font-style sheet and classed div when FontStyle is set. The steps read and
 * rewrite the instance's frame properties, so each wrap sees what earlier steps left behind. Font
 * styles come from the site's Controls_Style table, and styles "1" and "2" are copied in from the
 * central database when the site lacks them.
 */
#include "render/web_fun_common.h"

#include <functional>
#include <span>

#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "render/page_element_id.h"
#include "render/tag_defaults.h"

namespace zefra {

ZEFRA_COMPONENT(WebFunCommon, "zefraDll.WebFunCommon");

namespace {

constexpr std::string_view kCrLf = "\r\n";
// The key SiteTemplateId passes to getCookie; the id it yields names the border-image folder and
// fills useArea in copied styles.
constexpr const char* kSiteTemplateKey = "(\"SysInfo\")(\"SiteModId\")";
constexpr std::string_view kFullTable = "<table width=\"100%\"  border=\"0\" cellpadding=\"0\" cellspacing=\"0\">";
constexpr std::string_view kSpacerTail = "_spacer.gif\" width='1' height='1' alt=\"\"></td>";

using TextStep = std::string (WebFunCommon::*)(std::string_view);

// A frame step as the script host calls it: one text argument, by reference.
// Out hands the framed text back through its argument as well.
std::function<Variant(WebFunCommon&, std::span<Variant>)> TextMethod(std::string name, TextStep step,
                                                                     bool writesBack) {
  // The text of the first argument, as PaddedArguments yields it for `name`, is framed. When
  // writesBack is set and the host actually passed an argument, that argument is overwritten too,
  // so the caller's variable also holds the result.
  return [name = std::move(name), step, writesBack](WebFunCommon& self, std::span<Variant> args) -> Variant {
    const std::string content = PaddedArguments<1>(args, name)[0].toText();
    std::string framed = (self.*step)(content);
    if (writesBack && !args.empty()) args[0] = framed;
    return framed;
  };
}

// "1" gives left, "2" gives right, and any other text, including empty, gives center; divAlign 2
// yields text-align:right.
std::string AlignWord(const Variant& code) {
  const std::string text = code.toText();
  if (text == "1") return "left";
  if (text == "2") return "right";
  return "center";
}

// A value whose trimmed text parses stays as it is, so " 5 " is kept; "abc" or empty becomes the
// fallback.
void DefaultWhenNotNumeric(Variant& value, int fallback) {
  if (!ParseNumber(Trim(value.toText()))) value = fallback;
}

struct StyleRule {
  const char* column;
  const char* selector;
};

// The wrapper's own rule first; the content text also styles the cells.
constexpr StyleRule kStyleRules[] = {
    {"FontStyle_val_content", " {"},       {"FontStyle_val_title", " .title {"},
    {"FontStyle_val_content", " td {"},    {"FontStyle_val_ALink", " a:link {"},
    {"FontStyle_val_AVisited", " a:visited {"}, {"FontStyle_val_AMouseOver", " a:hover {"},
    {"FontStyle_val_AMouseOut", " a:active {"},
};

// The columns CopyFontStyle copies unchanged from a central Controls_Style row into the new site
// row.
constexpr const char* kCopiedStyleColumns[] = {
    "FontStyle",           "FontStyle_Name",           "FontStyle_val_title",     "FontStyle_val_content",
    "FontStyle_val_ALink", "FontStyle_val_AMouseOver", "FontStyle_val_AMouseOut", "FontStyle_val_AVisited",
};

std::string StyleSheet(const host::Recordset& row, const std::string& className) {
  std::string sheet = "<style type='text/css'>";
  sheet += kCrLf;
  for (const auto& rule : kStyleRules) {
    const std::string text = row.Field(rule.column).toText();
    if (text.empty()) continue;
    sheet += "." + className + rule.selector + text + "}";
    sheet += kCrLf;
  }
  sheet += "</style>";
  sheet += kCrLf;
  return sheet;
}

// The title row: left and right cap images and a mid background, all named from prefix b, plus the
// title. A "more" link appears only when Common_txtMore is non-empty. The outer div opened here is
// closed by BottomRow.
std::string TitleBar(const std::string& b, const WebFunCommon& frame) {
  std::string out = "<div style=\"width:100%;height:100%\" class=\"\">";
  out += "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\r\n";
  out += "  <tr>\r\n";
  out += "    <td width=\"10\" align=\"left\"><img src=\"" + b + "_title_left.gif\" alt=\"\"></td>\r\n";
  out += "        <td  width='100%' valign='middle' background=\"" + b + "_title_mid.gif\" bgcolor=\"" +
         frame.Common_Color.toText() + "\">\r\n";
  out += std::string(kFullTable) + "<tr><td><div class=\"title\">" + frame.Common_Title.toText() + "</div></td>\r\n";
  if (!frame.Common_txtMore.toText().empty()) {
    out += "<td align=\"right\"><a href=\"" + frame.Common_urlMore.toText() + "\" target=\"" +
           frame.Common_tagMore.toText() + "\">" + frame.Common_txtMore.toText() + "</a></td>\r\n";
  }
  out += "</tr></table></td><td width=\"10\" align=\"right\"><img  src=\"" + b + "_title_right.gif\" alt=\"\"></td>\r\n";
  out += "  </tr>\r\n";
  out += "</table>\r\n";
  return out;
}

// The middle row places the content box between the left and right line images, each drawn as a
// cell background behind a 1x1 spacer.
std::string ContentRow(const std::string& b, const std::string& box) {
  std::string out = std::string(kFullTable) + "\r\n";
  out += "  <tr>\r\n";
  out += "    <td  width='10' background=\"" + b + "_line_left.gif\"><img  src=\"" + b + std::string(kSpacerTail) +
         "\r\n";
  out += "    <td align=\"left\" valign=\"top\" bgcolor=\"#ffffff\" style=\"padding:1px;\">\r\n";
  out += " " + box;
  out += " </td>\r\n";
  out += "    <td  width='10' background=\"" + b + "_line_right.gif\"><img  src=\"" + b + std::string(kSpacerTail) +
         "\r\n";
  out += "  </tr>\r\n";
  out += "</table>\r\n";
  return out;
}

// The bottom row of corner images, which also closes the div that TitleBar opened.
std::string BottomRow(const std::string& b) {
  std::string out = std::string(kFullTable) + "\r\n";
  out += "  <tr>\r\n";
  out += "    <td width=\"10\"><img  src=\"" + b + "_corner_left.gif\" alt=\"\"></td>\r\n";
  out += "    <td  height='10' background=\"" + b + "_corner_down.gif\"><img  src=\"" + b +
         std::string(kSpacerTail) + "\r\n";
  out += "    <td width=\"10\" ><img  src=\"" + b + "_corner_right.gif\" alt=\"\"></td>\r\n";
  out += "  </tr>\r\n";
  out += "</table>\r\n</div>";
  return out;
}

}  // namespace

// Each instance starts with its own connection object until Main replaces it with the page's.
WebFunCommon::WebFunCommon()
    : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& WebFunCommon::dispatchTable() const { return BuildTable(); }

const DispatchTable& WebFunCommon::BuildTable() {
  // A function-local static, so the table is built once on first use and shared by every instance.
  static const DispatchTable table = [] {
    DispatchBuilder<WebFunCommon> b("WebFunCommon");
#define ZEFRA_ADD_PROPERTY(member, name) b.property(name, &WebFunCommon::member);
    // The same property list declares the members and is copied by Around, so every frame property
    // is exposed under its host name.
    ZEFRA_FRAME_PROPERTIES(ZEFRA_ADD_PROPERTY)
#undef ZEFRA_ADD_PROPERTY
    b.method("Main", &WebFunCommon::Main)
        .method("Out", TextMethod("Out", &WebFunCommon::Out, true))
        .method("TitleAndBorder", TextMethod("TitleAndBorder", &WebFunCommon::TitleAndBorder, false))
        .method("MsClassControls", TextMethod("MsClassControls", &WebFunCommon::MsClassControls, false));
    return b.build();
  }();
  return table;
}

// The connection is stored both here and in Common_Class, whose queries and cookie reads the frame
// steps go through.
Variant WebFunCommon::Main(Variant& conn) {
  connection_ = conn;
  common_->CreatConnection = conn;
  return {};
}

// The marquee goes innermost and the style div outermost, so the style class also covers the title
// bar. With only MsClass set and no border, Width or FontStyle, the result is just the marquee
// markup.
std::string WebFunCommon::Out(std::string_view content) {
  std::string framed(content);
  if (!MsClass.toText().empty()) framed = MsClassControls(framed);
  framed = TitleAndBorder(framed);
  if (!FontStyle.toText().empty()) framed = FontStyleDiv(framed);
  return framed;
}

std::string WebFunCommon::SiteTemplateId() {
  Variant key = kSiteTemplateKey;
  return common_->getCookie(key).toText();
}

// The div tag is left unclosed so that callers can append either ">" or a class attribute.
std::string WebFunCommon::ContentBoxStart() const {
  return "<div style=\"text-align:" + AlignWord(divAlign) + ";width:" + Width.toText() +
         "; height:" + Height.toText() + ";overflow:" + overflow.toText() + "\"";
}

// Expects Common_Border to have been rewritten to the image prefix already, because every image
// name is appended to it.
std::string WebFunCommon::BorderedContent(std::string_view content) const {
  const std::string b = Common_Border.toText();
  const std::string box = ContentBoxStart() + ">" + std::string(content) + "</div>";
  return TitleBar(b, *this) + ContentRow(b, box) + BottomRow(b);
}

// A border code "3" becomes "/main/<template id>/images/TitleBorderImages/_r3". Names such as
// "_title_left.gif" are then appended to it.
std::string WebFunCommon::TitleAndBorder(std::string_view p_out) {
  TagDefaults::Pixels(Width);
  TagDefaults::Pixels(Height);
  if (!Common_Border.toText().empty()) {
    Common_Border = "/main/" + SiteTemplateId() + "/images/TitleBorderImages/_r" + Common_Border.toText();
    return BorderedContent(p_out);
  }
  // With no border and an empty Width, the content is returned unwrapped, even if Height is set.
  if (Width.toText().empty()) return std::string(p_out);
  return ContentBoxStart() + " class=\"\"> " + std::string(p_out) + "</div>";
}

std::string WebFunCommon::MsClassControls(std::string_view content) {
  // Non-numeric marquee settings take their defaults: direction 0, step 1, timer 30, and 0 for the
  // rest.
  DefaultWhenNotNumeric(Ms_Direction, 0);
  DefaultWhenNotNumeric(Ms_Step, 1);
  DefaultWhenNotNumeric(Ms_Width, 0);
  DefaultWhenNotNumeric(Ms_Height, 0);
  DefaultWhenNotNumeric(Ms_Timer, 30);
  DefaultWhenNotNumeric(Ms_DelayTime, 0);
  DefaultWhenNotNumeric(Ms_WaitTime, 0);
  // The scroll step is appended as an eighth script argument only when it is numeric.
  const std::string scrollStep = ParseNumber(Trim(Ms_ScrollStep.toText())) ? "," + Ms_ScrollStep.toText() : "";
  // A scroll step of -1, compared loosely, forces the delay to 0.
  if (Ms_ScrollStep.looseEquals(Variant("-1"))) Ms_DelayTime = 0;

  const double direction = Ms_Direction.toDouble();
  // Directions 2 and 3 fix the box's width and make the table inline; any other direction fixes
  // its height.
  const bool horizontal = direction == 2 || direction == 3;
  const std::string boxSize = horizontal ? "width:" + Ms_Width.toText() + "px;" : "height:" + Ms_Height.toText() + "px;";
  const std::string inlineStyle = horizontal ? " style=\"display:inline\"" : "";
  // With every default, this is "0,1,0,0,30,0,0".
  const std::string arguments = Ms_Direction.toText() + "," + Ms_Step.toText() + "," + Ms_Width.toText() + "," +
                                Ms_Height.toText() + "," + Ms_Timer.toText() + "," + Ms_DelayTime.toText() + "," +
                                Ms_WaitTime.toText() + scrollStep;
  // The div's id and the Marquee call below share this one id, taken from PageElementId::Next
  // given the arguments and content.
  const std::string id = PageElementId::Next("marquee " + arguments + " " + std::string(content));

  std::string out = "<div style='border:0 solid #c0c0c0;text-align:left;overflow:hidden; " + boxSize +
                    " line-height:18px;' id='textdiv_" + id + "'>";
  out += "<table width=\"100%\" height=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\"" + inlineStyle +
         "><tr><td>";
  out += std::string(content) + "</td></tr></table></div>";
  out += "<script language=\"javascript\" src=\"/include/MSClass.js\"></script>";
  out += "<script defer>";
  // The Marquee starts 500 ms after the page parses, receiving the div id and the same argument
  // list that went into the id.
  out += "setTimeout(\"new Marquee('textdiv_" + id + "'," + arguments + ");\",500)</script>";
  out += kCrLf;
  return out;
}

// The site recordset must be updatable, as FontStyleDiv opens it. The new row gets the central
// row's columns and this site's template id, and Update stores it.
void WebFunCommon::CopyFontStyle(host::Recordset& central, host::Recordset& site) {
  site.AddNew();
  for (const char* column : kCopiedStyleColumns) site.SetField(column, central.Field(column));
  site.SetField("useArea", SiteTemplateId());
  site.Update();
}

std::string WebFunCommon::FontStyleDiv(std::string_view content) {
  const std::string key = FontStyle.toText();
  // The key comes from the tag's parameters: quoted, so that a quote in it cannot change the statement.
  const std::string query =
      common_->CheckSQL("select * from Controls_Style Where FontStyle=" + host::QuoteSqlText(key));
  // Opened keyset/optimistic so that CopyFontStyle can add the missing style to it.
  auto site = common_->OpenRecordset(query, host::adOpenKeyset, host::adLockOptimistic);
  std::string className;
  std::string styleSheet;
  if (!site->EOF_()) {
    className = "ovCss_" + key;
    styleSheet = StyleSheet(*site, className);
  } else if (key == "1" || key == "2") {
    host::Recordset central;
    central.Open(query, common_->SysConnection(), host::adOpenKeyset, host::adLockReadOnly);
    if (!central.EOF_()) {
      className = "ovCss_" + key;
      styleSheet = StyleSheet(central, className);
      CopyFontStyle(central, *site);
    }
    central.Close();
  }
  site->Close();
  // When no style was found, the content is still wrapped, in a div whose class is empty.
  return styleSheet + "<div Class = \"" + className + "\">" + std::string(content) + "</div>";
}

}  // namespace zefra
