/*
 * Renders three tags as HTML plus script calls: a category tree, a drop-down menu and a map with
 * one marked point. The tree and the drop-down read a menu source from DisContent and resolve it
 * through kMenuSources to a table and a link form. They query that table through common_ and build
 * each item's address with Menu::Link. The map only reads its own parameters. Each tag normalises
 * its parameters in place with TagDefaults and passes its text, with connection_, through
 * WebFunCommon::Around.
 */
#include "render/ov_ext_controls.h"

#include <optional>
#include <set>
#include <vector>

#include "common/site_schema.h"
#include "host/core/error.h"
#include "render/tag_defaults.h"
#include "render/web_fun_common.h"

namespace zefra {

ZEFRA_COMPONENT(ovExtControls, "zefraDll.ovExtControls");

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Where a menu of one kind reads its items and what its links ask for.
struct MenuSource {
  // Compared exactly with the first field of DisContent; ResolveMenu takes the first entry that
  // matches.
  std::string_view kind;
  std::string_view table;  // followed by the module id, except for the site's boards
  // Parent column used by the drop-down menu only; the tree menu always reads ParentId.
  std::string_view parentColumn;
  std::string_view order;  // the drop-down menu's condition tail and order
  // Request key of a category link, used by Menu::Link only when siteBoards is false.
  std::string_view linkKey;
  // True only for "Board": its table takes no module id, and its links come from the board rows
  // themselves.
  bool siteBoards;
};

// Example: "NewsInfo,5" reads table ns_Board5, and row 12 links to
// "../5/Default.asp?NewsBoardId=12"; the tree's root links to "../5/".
constexpr MenuSource kMenuSources[] = {
    {"Board", "Board", "BoardFloat", " AND IsDisplay = '显示' ORDER BY ProRanked", "ProBoardId", true},
    {"ProsInfo", "ProBoard", "parentId", " ORDER BY Board_OrderBy", "ProBoardId", false},
    {"NewsInfo", "ns_Board", "parentId", " ORDER BY Board_OrderBy", "NewsBoardId", false},
    {"FileInfo", "FileBoard", "parentId", " ORDER BY Board_OrderBy", "ProBoardId", false},
    {"GuestInfo", "GuestBoard", "parentId", " ORDER BY Board_OrderBy", "GuestBoardId", false},
};

// A menu's source as DisContent names it: kind "," module id.
struct Menu {
  const MenuSource& source;
  std::string module;
  std::string table;

  // The page of one item: a link board's own address, a board's folder, or the module's category page.
  std::string Link(const host::Recordset& row) const {
    const std::string id = row.Field("BoardId").toText();
    if (!source.siteBoards) return "../" + module + "/Default.asp?" + std::string(source.linkKey) + "=" + id;
    // A site board of type DiyUrl links to the address stored in BoardContent; any other board
    // links to its folder one level up, such as "../12".
    if (row.Field("BoardType").toText() == "DiyUrl") return row.Field("BoardContent").toText();
    return "../" + id;
  }
};

// The two fields of DisContent; none without a comma.
std::optional<std::pair<std::string, std::string>> MenuFields(const std::string& disContent) {
  const std::size_t comma = disContent.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // When no second comma follows, end - comma - 1 wraps to a huge count and substr stops at the
  // string's end. So "NewsInfo,5" and "NewsInfo,5,x" both give ("NewsInfo", "5").
  const std::size_t end = disContent.find(',', comma + 1);
  return std::pair{disContent.substr(0, comma), disContent.substr(comma + 1, end - comma - 1)};
}

// The source of a kind; a kind or module id that names no table is an error of the tag.
Menu ResolveMenu(const std::string& kind, const std::string& module) {
  for (const auto& source : kMenuSources) {
    if (source.kind != kind) continue;
    // For the site's boards the module id plays no part in the table name; it still names the
    // drop-down menu's root, as in P_0 for "Board,0".
    if (source.siteBoards) return {source, module, std::string(source.table)};
    // The module id becomes part of a table name.
    if (!IsModuleId(module)) throw Error("menu source \"" + kind + "," + module + "\": not a module id");
    return {source, module, std::string(source.table) + module};
  }
  // An unknown kind is thrown to the caller rather than ignored, so the tag gives no silently
  // empty menu.
  throw Error("menu source \"" + kind + "," + module + "\": no menu of this kind");
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += kCrLf;
}

}  // namespace

ovExtControls::ovExtControls()
    : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& ovExtControls::dispatchTable() const { return BuildTable(); }

const DispatchTable& ovExtControls::BuildTable() {
  // Built once on first use; the language guarantees a single initialisation even when pages on
  // several threads ask at the same time.
  static const DispatchTable table = [] {
    DispatchBuilder<ovExtControls> b("ovExtControls");
// Each entry of ZEFRA_EXT_CONTROLS_PROPERTIES becomes a property under its name, bound to the
// member named in the same entry.
#define ZEFRA_ADD_PROPERTY(member, name) b.property(name, &ovExtControls::member);
    ZEFRA_EXT_CONTROLS_PROPERTIES(ZEFRA_ADD_PROPERTY)
#undef ZEFRA_ADD_PROPERTY
    b.method("Main", &ovExtControls::Main)
        .method("c_ConnTreeMenu", &ovExtControls::c_ConnTreeMenu)
        .method("c_ConnDropMenu", &ovExtControls::c_ConnDropMenu)
        .method("c_Conn51Ditu", &ovExtControls::c_Conn51Ditu);
    return b.build();
  }();
  return table;
}

Variant ovExtControls::Main(Variant& str) {
  // The tag methods query through common_ and wrap their output with connection_, so both receive
  // the page's connection.
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

Variant ovExtControls::c_ConnTreeMenu() {
  const auto fields = MenuFields(DisContent.toText());
  // A DisContent value without a comma renders nothing, whereas an unknown kind or a bad module id
  // throws from ResolveMenu.
  if (!fields) return std::string();
  // The site's boards have no category columns to build a tree from.
  if (fields->first == "Board") return std::string();
  const Menu menu = ResolveMenu(fields->first, fields->second);

  std::string out;
  AppendLine(out, "<script type=text/javascript src=/include/dirtree/dirtree.js></script>");
  AppendLine(out, "<link id='style_sheet' href='/include/dirtree/tree.css' type='text/css' rel='stylesheet'>");
  AppendLine(out, "<div style='text-align:left'><script type=text/javascript language='javascript'>");
  AppendLine(out, "function dtree(){");
  AppendLine(out, "d = new dTree('d');");
  // Node 0, with parent -1, is the tree's root; it is labelled by DisTopName, and rows whose
  // ParentId is 0 name it as their parent.
  AppendLine(out, "d.add(0, -1, '" + DisTopName.toText() + "', '../" + menu.module + "/','', '_self'); ");
  // Every category row is read in Board_OrderBy order and becomes one d.add call, with the row's
  // name used as both label and title.
  auto rs = common_->OpenRecordset(common_->CheckSQL("Select * from " + menu.table + " Order By Board_OrderBy"));
  for (; !rs->EOF_(); rs->MoveNext()) {
    const std::string id = rs->Field("BoardId").toText(), name = rs->Field("BoardName").toText();
    AppendLine(out, "d.add(" + id + "," + rs->Field("ParentId").toText() + ",'" + name + "','" + menu.Link(*rs) +
                        "','','" + name + "','_self');");
  }
  rs->Close();
  AppendLine(out, "          document.write(d);");
  AppendLine(out, "      } ");
  AppendLine(out, "      dtree();");
  AppendLine(out, "      </script></div>");
  return WebFunCommon::Around(*this, connection_, out);
}

Variant ovExtControls::c_ConnDropMenu() {
  const auto fields = MenuFields(DisContent.toText());
  if (!fields) return std::string();
  // Written back so that Rank_Type is never empty when it goes into each tivraMenuPopup call.
  TagDefaults::IfEmpty(Rank_Type, "0");
  const Menu menu = ResolveMenu(fields->first, fields->second);
  const std::string rank = Rank_Type.toText();
  // The menu's root id, such as P_5 for module 5; each item's element id appends its BoardId, as
  // in P_5_12.
  const std::string root = "P_" + menu.module;
  const std::string parent(menu.source.parentColumn);
  const std::string select = "Select * from " + menu.table + " WHERE ";

  std::string out;
  AppendLine(out, "<table cellpadding='0' cellspacing='0' border='0' width='100%'>");
  AppendLine(out, "<tr><td valign='top'>");
  AppendLine(out, "<table cellpadding='0' cellspacing='0' align='left' width='100%'><tr>");
  // First the top-level items, meaning rows whose parent column is '0'; each becomes a cell that
  // opens its popup on mouse move.
  auto top = common_->OpenRecordset(common_->CheckSQL(select + parent + " = '0'" + std::string(menu.source.order)));
  for (; !top->EOF_(); top->MoveNext()) {
    const std::string item = root + "_" + top->Field("BoardId").toText();
    AppendLine(out, "<td style='width:92px;vertical-align:middle;cursor:pointer;text-align:center;' id='" + item +
                        "' onmouseout=\"tivraMenuRootOut('" + root + "',this);\" onMouseMove=\"tivraMenuRootOver('" +
                        root + "',this);tivraMenuPopup('" + root + "',this," + rank + ",0,window,null,'" + item +
                        "');\"><div style='text-align:center;padding-top:3px;padding-left:10px;padding-right:10px;'>"
                        "<nobr><a href='" +
                        menu.Link(*top) + "'>" + top->Field("BoardName").toText() + "</a></nobr></div></td>");
    // Closing and reopening the row after each item stacks the top level vertically, while
    // Rank_Type "1" keeps the cells side by side.
    if (rank != "1") out += "</tr><tr>";
  }
  top->Close();
  AppendLine(out, "</tr></table></td></tr></table>");

  struct Item {
    std::string id, parent, name, link;
  };
  std::vector<Item> items;
  // Then every item, top level included, is read for the client's menu data; the same order tail
  // applies, so the Board source's IsDisplay condition holds here too.
  auto all = common_->OpenRecordset(common_->CheckSQL(select + "1=1" + std::string(menu.source.order)));
  for (; !all->EOF_(); all->MoveNext()) {
    items.push_back({all->Field("BoardId").toText(), all->Field(parent).toText(), all->Field("BoardName").toText(),
                     menu.Link(*all)});
  }
  all->Close();
  // An item has children when another shown item names it as parent; the site
  // database compares text without regard to letter case.
  std::set<std::string> parents;
  for (const auto& item : items) parents.insert(ToLowerAscii(item.parent));

  AppendLine(out, "<script>tivraMenuData['" + root + "'] = new Array();");
  for (const auto& item : items) {
    // A parent of exactly "0" gives no reference and puts the item at the top. Otherwise the item
    // points at its parent's element id: item 12 with parent 3 in module 5 becomes P_5_12,
    // referring to P_5_3.
    const std::string reference = item.parent == "0" ? "" : root + "_" + item.parent;
    // Item 3 counts as having children when item 12 names it as parent; both sides are lowercased,
    // so ids that differ only in letter case still match.
    const bool children = parents.count(ToLowerAscii(item.id)) != 0;
    // The click handler sits in a JavaScript string inside a script string, hence the doubly
    // escaped quotes around window.location.href.
    AppendLine(out, "tivraMenuData['" + root + "'].push(new tivraMenueItem('" + root + "_" + item.id + "','" +
                        reference + "','','" + item.name + "','onclick=\\\"window.location.href=\\'" + item.link +
                        "\\'\\\"',''," + (children ? "true" : "false") + "));");
  }
  out += "</script>";
  return WebFunCommon::Around(*this, connection_, out);
}

Variant ovExtControls::c_Conn51Ditu() {
  // Each size defaults to "400" and then gains "px": "400" becomes "400px", while "80%" stays as
  // it is.
  TagDefaults::IfEmpty(SysWidth, "400");
  TagDefaults::Pixels(SysWidth);
  TagDefaults::IfEmpty(SysHeight, "400");
  TagDefaults::Pixels(SysHeight);

  std::string point = "11641149,3990594", zoom = "5";
  const std::string given = Ditu_point.toText();
  const std::size_t bar = given.find('|');
  // Ditu_point "1,2|7" gives point "1,2" and zoom "7", and a third field after another bar is
  // dropped. Without a comma the whole value is ignored even when a bar is present, and the
  // defaults stay.
  if (bar != std::string::npos && given.find(',') != std::string::npos) {
    point = given.substr(0, bar);
    const std::size_t end = given.find('|', bar + 1);
    zoom = given.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
  }
  TagDefaults::IfEmpty(DituCompany, "未命名");

  std::string out;
  // The map script's address comes from the server's configuration, not from the tag.
  AppendLine(out, "<script language='javascript' src='" + server().config().mapScriptAddress + "'></script>");
  AppendLine(out, "<div id=\"myMap\" style=\"position:relative; width:" + SysWidth.toText() +
                      "; height:" + SysHeight.toText() + ";\"></div>");
  AppendLine(out, "<script language=\"javascript\">");
  AppendLine(out, "var maps = new LTMaps( \"myMap\" );");
  // The same point serves as the map's centre and as the marker's position.
  AppendLine(out, "maps. centerAndZoom ( new LTPoint( " + point + " ) , " + zoom + " );");
  AppendLine(out, "var point = new LTPoint( " + point + " );//");
  AppendLine(out, "var marker = new LTMarker(point);");
  AppendLine(out, "maps.addOverLay( marker );");
  AppendLine(out, "var text = new LTMapText( marker );");
  AppendLine(out, "text.setLabel( \"" + DituCompany.toText() + "\" );");
  AppendLine(out, "maps.addOverLay( text );");
  AppendLine(out, "var control = new LTStandMapControl();");
  AppendLine(out, "maps.addControl( control );");
  // Declaring control again with var reassigns it, so setTop applies to the polyline control.
  AppendLine(out, "var control = new LTPolyLineControl();");
  AppendLine(out, "maps.addControl( control );");
  AppendLine(out, "control.setTop( 10 );");
  AppendLine(out, "</script>");
  return WebFunCommon::Around(*this, connection_, out);
}

}  // namespace zefra
