// Advertising tags: a picture or movie, a slide show, a pop-up window, a
// floating picture and a couplet at both window edges. They read no table of
// their own: everything comes from the tag's parameters, written into the HTML
// and script as the tag editor stored them.
#include <string>
#include <string_view>

#include "host/html_text.h"
#include "host/text.h"
#include "render/page_element_id.h"
#include "render/tag_defaults.h"
#include "render/web_function.h"

namespace zefra {
namespace {

// Five advert tags are registered here, and each builds its markup straight from the WebFunction's
// Adv fields. The logo tag checks the address's extension to choose between a Flash object and a
// picture. It turns numeric codes into attribute text through CellAlignment and PictureFilter. The
// couplet tag builds both of its sides through CoupletSide. The slide show, pop-up, floating and
// couplet tags write scripts that find their elements by ids. The floating and couplet tags also
// load a script file from /include in the same output.
const WebFunctionMembers kAdvertMembers([](DispatchBuilder<WebFunction>& b) {
  b.method("c_Adv_LogoAdv", &WebFunction::c_Adv_LogoAdv)
      .method("c_Adv_PayAdv", &WebFunction::c_Adv_PayAdv)
      .method("c_Adv_PopAdv", &WebFunction::c_Adv_PopAdv)
      .method("c_Adv_FloatAdv", &WebFunction::c_Adv_FloatAdv)
      .method("c_Adv_TwoAdv", &WebFunction::c_Adv_TwoAdv);
});

constexpr std::string_view kCrLf = "\r\n";
// Both paths are appended to addresses from the server configuration: the cab to the Flash
// download address, and the player page to the player address.
constexpr std::string_view kFlashCab = "/pub/shockwave/cabs/flash/swflash.cab";
constexpr std::string_view kFlashPlayerPage = "/go/getflashplayer";

// Codes "1" to "8" pick entries 1 to 8 by exact text match. Any other text, such as "0", empty or
// " 1", falls to entry 0, left and middle. For example, "4" gives center and top, and "8" gives
// right and bottom.
std::string_view CellAlignment(const std::string& code) {
  static constexpr std::string_view kAlignments[] = {
      " align='left' valign='middle'",  " align='center' valign='middle'", " align='right' valign='middle'",
      " align='left' valign='top'",     " align='center' valign='top'",    " align='right' valign='top'",
      " align='left' valign='bottom'",  " align='center' valign='bottom'", " align='right' valign='bottom'",
  };
  for (int i = 1; i <= 8; ++i) {
    if (code == std::to_string(i)) return kAlignments[i];
  }
  return kAlignments[0];
}

// Codes "1" to "16" map to the entry one below the code, so "1" gives the 50-opacity alpha and
// "16" gives invert. Any other text gives an empty view, which leaves FILTER: with no value.
std::string_view PictureFilter(const std::string& code) {
  static constexpr std::string_view kFilters[] = {
      "Alpha(Opacity=50)",
      "Alpha(Opacity=0, FinishOpacity=100, Style=1, StartX=0, StartY=0, FinishX=100, FinishY=140)",
      "Alpha(Opacity=10, FinishOpacity=100, Style=2, StartX=30, StartY=30, FinishX=200, FinishY=200)",
      "blur(add=1,direction=14,strength=15)",
      "blur(add=true,direction=45,strength=30)",
      "Wave(Add=0, Freq=60, LightStrength=1, Phase=0, Strength=3)",
      "gray",
      "Chroma(Color=#FFFFFF)",
      "DropShadow(Color=#999999, OffX=7, OffY=4, Positive=1)",
      "Shadow(Color=#999999, Direction=45)",
      "Glow(Color=#ff9900, Strength=5)",
      "flipv",
      "fliph",
      "grays",
      "xray",
      "invert",
  };
  for (int i = 1; i <= 16; ++i) {
    if (code == std::to_string(i)) return kFilters[i - 1];
  }
  return {};
}

// A movie is told by its address's last four characters, whatever their case.
bool IsMovie(const std::string& address) { return ToLowerAscii(text::Right(address, 4)) == ".swf"; }

// One side of the couplet: a script assignment that writes the element, then writes it out.
std::string CoupletSide(std::string_view start, const std::string& offset, const std::string& top, bool closable,
                        const std::string& link, const std::string& target, const std::string& picture,
                        const std::string& width, const std::string& height, const std::string& name) {
  // The start text opens a script string in double quotes, so the markup added here uses single
  // quotes, and the string closes only after </DIV>.
  std::string out(start);
  out += offset + "px; position:absolute; top:" + top + "px; width:100px; height:300px;'>";
  if (closable) {
    out += "<img src='/images/close.gif' onClick='javascript:window.hide()' width='80' height='16' border='0' "
           "vspace='3' alt='关闭对联广告'>";
  }
  out += "<a href='" + link + "' target='" + target + "'><img src='" + picture + "' width='" + width + "' height='" +
         height + "' border='0' alt='" + name + "'></a></DIV>\"";
  // Each side writes suspendcode right after assigning it, so its element appears where the script
  // block stands.
  out += kCrLf;
  out += "document.write(suspendcode);";
  out += kCrLf;
  return out;
}

}  // namespace

Variant WebFunction::c_Adv_LogoAdv() {
  const std::string url = AdvUrl.toText();
  std::string out = "<table width=\"100%\" height=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td "
                    "background=\"" +
                    AdvBgUrl.toText() + "\"" + std::string(CellAlignment(AdvAlign.toText())) + ">";
  if (IsMovie(url)) {
    const auto& config = server().config();
    // AdvBlank has two roles: for a movie, "transparent" turns on transparent mode; for a picture,
    // it is the link target.
    const bool transparent = AdvBlank.toText() == "transparent";
    out += "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
           config.flashDownloadAddress + std::string(kFlashCab) + "#version=7,0,19,0\" width=\"" +
           AdvWidth.toText() + "\" height=\"" + AdvHeight.toText() + "\">";
    out += kCrLf;
    out += "<param name=\"movie\" value=\"" + url + "\" />";
    out += kCrLf;
    out += "<param name=\"quality\" value=\"high\" />";
    out += kCrLf;
    out += transparent ? "<embed wmode=\"transparent\" src=\"" : "<embed src=\"";
    out += url + "\" quality=\"high\" pluginspage=\"" + config.flashPlayerAddress + std::string(kFlashPlayerPage) +
           "\" type=\"application/x-shockwave-flash\" width=\"" + AdvWidth.toText() + "\" height=\"" +
           AdvHeight.toText() + "\"></embed>";
    // Transparent mode is written twice: as an embed attribute and as a wmode param inside the
    // object.
    if (transparent) {
      out += kCrLf;
      out += "<param name=\"wmode\" value=\"transparent\">";
    }
    out += kCrLf;
    out += "</object>";
  } else if (!url.empty()) {
    const std::string site = AdvSite.toText();
    // The picture is linked only when AdvSite is set, and both anchor tests read the same value,
    // so the opening and closing tags pair up.
    if (!site.empty()) out += "<a href='" + site + "' target='" + AdvBlank.toText() + "'>";
    out += "<img src='" + url + "' width='" + AdvWidth.toText() + "' height='" + AdvHeight.toText() +
           "' style='FILTER:" + std::string(PictureFilter(imgStyle.toText())) + "' alt='" + AdvName.toText() +
           "' border='0'>";
    if (!site.empty()) out += "</a>";
  }
  out += "</td></tr></table>";
  return out;
}

// Up to five picture and link pairs are read in order, and a pair missing either part is skipped.
// With pairs 1 and 3 filled, pair 1 shows first and pair 3 starts hidden.
Variant WebFunction::c_Adv_PayAdv() {
  const Variant* slots[][2] = {{&AdvConImg1, &AdvConUrl1},
                               {&AdvConImg2, &AdvConUrl2},
                               {&AdvConImg3, &AdvConUrl3},
                               {&AdvConImg4, &AdvConUrl4},
                               {&AdvConImg5, &AdvConUrl5}};
  const std::string width = AdvWidth.toText(), height = AdvHeight.toText();
  const std::string name = AdvName.toText().empty() ? std::string("幻灯广告") : AdvName.toText();
  const std::string size = (width.empty() ? "" : " width=\"" + host::HtmlAttributeText(width) + "\"") +
                           (height.empty() ? "" : " height=\"" + host::HtmlAttributeText(height) + "\"");
  // Plain pictures, the first shown: the slide needs no plug-in, and without scripts the first stays.
  std::string slides;
  for (const auto& slot : slots) {
    const std::string picture = slot[0]->toText(), link = slot[1]->toText();
    if (picture.empty() || link.empty()) continue;
    slides += "<a href=\"" + host::HtmlAttributeText(link) + "\"" + (slides.empty() ? "" : " style=\"display:none\"") +
              "><img src=\"" + host::HtmlAttributeText(picture) + "\" alt=\"" + host::HtmlAttributeText(name) +
              "\"" + size + " style=\"display:block;max-width:100%;height:auto;border:0\"></a>";
  }
  // With no usable pair, the tag returns a notice instead of markup, and no script is written.
  if (slides.empty()) return std::string("至少选择一个轮换图片");

  // The script finds the show by this same s_ id.
  const std::string id = "s_" + PageElementId::Next("slide show " + slides);
  std::string out = "<div id=\"" + id + "\" class=\"slide-show\" style=\"overflow:hidden;max-width:100%\">" + slides +
                    "</div>";
  // The script exits when fewer than two links are found. With three slides, the visible index
  // cycles 0, 1, 2, 0, moving one step every 4000 ms.
  out += kCrLf;
  // Every few seconds the next picture takes the place of the one shown.
  out += "<script>(function(){var s=document.getElementById('" + id +
         "').getElementsByTagName('a'),i=0;if(s.length<2)return;setInterval(function(){s[i].style.display='none';"
         "i=(i+1)%s.length;s[i].style.display='';},4000);})();</script>";
  return FrameOut(out);
}

Variant WebFunction::c_Adv_PopAdv() {
  Variant asText = false;
  const std::string html = GetColHTML(mod_Content, asText).toText();
  const std::string name = AdvName.toText(), width = AdvWidth.toText(), height = AdvHeight.toText();
  // One id, taken over the name, size and content, is reused with the prefixes d_, f_, w_ and m_.
  // These name the hidden div, the function, the window variable and the window, and they keep
  // those four tied together.
  const std::string id = PageElementId::Next("pop-up " + name + "\n" + width + "\n" + height + "\n" + html);

  std::string out = "<div id=\"d_" + id + "\" style=\"display:none\">";
  out += kCrLf;
  out += html;
  out += kCrLf;
  out += "</div><script language=\"javascript\">";
  out += kCrLf;
  out += "function f_" + id + "(){";
  out += kCrLf;
  out += "var Advtitle = \"" + name + "\";";
  out += kCrLf;
  out += "var w_" + id + "=window.open('about:blank','m_" + id + "','width=" + width + ",height=" + height +
         ",left=0,top=0, toolbar=0,menubar=0,status=0,location=0,scrollbars=auto,resizable=1');";
  out += kCrLf;
  out += "w_" + id + ".document.write(document.all('d_" + id + "').innerText);";
  out += "w_" + id + ".document.title=Advtitle;";
  out += "}";
  out += kCrLf;
  // setTimeout receives the call as a string, so f_ plus the id must be a global function, which
  // the declaration above provides.
  out += "setTimeout(\"f_" + id + "()\", 1500);";
  out += kCrLf;
  out += "</script>";
  return out;
}

Variant WebFunction::c_Adv_FloatAdv() {
  // float.js is loaded before the div and before the inline no1() call, and the mouse handlers
  // name the element by the fixed id no1.
  std::string out = "<script language=\"javascript\" src=\"/include/float.js\"></script>";
  out += kCrLf;
  out += "<div id=no1 style=\"POSITION: absolute;\" onMouseover=\"stopme('no1')\" onMouseout=\"movechip('no1')\"><a "
         "href=\"" +
         AdvSite.toText() + "\" target=" + AdvBlank.toText() + "><img src=" + AdvUrl.toText() +
         "  width=" + AdvWidth.toText() + "   height=" + AdvHeight.toText() + " alt=" + AdvName.toText() +
         " border=0></a></div><script>no1();</script>";
  return out;
}

// Each empty _R field takes the main field's value, so a couplet set up with one picture, link and
// name shows it on both sides.
Variant WebFunction::c_Adv_TwoAdv() {
  if (AdvName_R.toText().empty()) AdvName_R = AdvName;
  if (AdvUrl_R.toText().empty()) AdvUrl_R = AdvUrl;
  if (AdvSite_R.toText().empty()) AdvSite_R = AdvSite;
  TagDefaults::IfEmpty(AdvLeft, "10");
  TagDefaults::IfEmpty(AdvTop, "105");
  // The close picture is shown unless IsCanClose is exactly "1", so an empty setting shows it.
  const bool closable = IsCanClose.toText() != "1";
  const std::string left = AdvLeft.toText(), top = AdvTop.toText(), target = AdvBlank.toText();
  const std::string width = AdvWidth.toText(), height = AdvHeight.toText();

  std::string out = "<script language=\"javascript\">";
  out += kCrLf;
  // The _R values go to lovexin1, placed from the left edge at z-index 10. The main values go to
  // lovexin2, placed from the right edge at z-index 11. Both sides use AdvLeft as their distance
  // from their own edge.
  out += CoupletSide("suspendcode=\"<div id=lovexin1 style='Z-INDEX:10; left:", left, top, closable,
                     AdvSite_R.toText(), target, AdvUrl_R.toText(), width, height, AdvName_R.toText());
  out += CoupletSide("suspendcode=\"<div id=lovexin2 style='Z-INDEX:11; right:", left, top, closable,
                     AdvSite.toText(), target, AdvUrl.toText(), width, height, AdvName.toText());
  // Unless IsCanScroll is exactly "1", heartBeat runs every 1 ms; scroll.js is loaded after this
  // block in every case.
  if (IsCanScroll.toText() != "1") {
    out += "window.setInterval(\"heartBeat()\",1);";
    out += kCrLf;
  }
  out += "</SCRIPT>";
  out += kCrLf;
  out += "<script language=\"javascript\" src=\"/include/scroll.js\"></script>";
  out += kCrLf;
  return out;
}

}  // namespace zefra
