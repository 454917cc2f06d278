// Tag management: stored tags, tags written into a template's page files, and
// extension tag kinds installed from the template server.
#include <filesystem>
#include <set>

#include "backoffice/controls_class.h"
#include "backoffice/manager.h"
#include "common/site_schema.h"
#include "host/core/error.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra {
namespace {

// Registers the tag pages' methods under the names the requests use, in the same way the other
// back-office files do.
const ManagerMembers kTagMembers([](DispatchBuilder<Manager>& b) {
  b.method("ControlsPost", &Manager::ControlsPost)
      .method("RequestForm", &Manager::RequestForm)
      .method("ControlsSet", &Manager::ControlsSet)
      .method("ControlsSet_NEW", &Manager::ControlsSet_NEW)
      .method("ControlsSet_CHO", &Manager::ControlsSet_CHO)
      .method("ControlsSet_DEL", &Manager::ControlsSet_DEL)
      .method("ControlsExtBuy", &Manager::ControlsExtBuy);
});

// Together with kInsertClosing, this wraps the tag markup in a script that inserts it into the
// opener's editor. With attrs empty, name "News" and key "k3", the HTML inserted is
// {<zzjz>News#k3</zzjz>}.
const char* const kInsertOpening = "<script language='javascript'>dialogArguments.parent.eWebEditor1.insertHTML('{<zzjz";
const char* const kInsertClosing = "</zzjz>}');parent.close();</script>";
// Sent after a template file changes when there is no preview to refresh.
const char* const kReload = "<script language='javascript'>parent.location.reload();</script>";
const char* const kReloadAndClose = "<script language='javascript'>parent.location.reload();window.close();</script>";
const char* const kTagList = "/Manager/ControlsList.asp";

// Form fields that are no tag parameters (the last is the back-office pages' form token).
const std::set<std::string, std::less<>> kNotParameters = {
    "useArea",    "col_f",  "ControlsName",      "ControlsMemo", "ControlsId",    "ControlsCode", "ColtrolsType",
    "ColtrolsTypeSec", "IsUsed", "module", "oldParametersArry", "filename", "isPageContent", "oBoardId",
    "ManagerToken"};

// The position of `needle` in `text`, compared without letter case.
std::size_t FindNoCase(const std::string& text, const std::string& needle) {
  // An empty needle finds nothing instead of matching at position 0, so an empty reference never
  // edits the start of a file.
  if (needle.empty()) return std::string::npos;
  // Callers use the index found in the lowered copy on the original text.
  return ToLowerAscii(text).find(ToLowerAscii(needle));
}

// With attrs ` a="1" `, name "News" and key "k3`, this gives {<zzjz a="1" >News#k3</zzjz>}; an
// empty key drops the '#'.
std::string TagText(const std::string& attrs, const std::string& name, const std::string& sortKey) {
  return "{<zzjz" + attrs + ">" + name + (sortKey.empty() ? "" : "#" + sortKey) + "</zzjz>}";
}

// The full markup of a tag from its middle part ("attrs>name#key").
std::string FullTag(const std::string& middle) {
  // A middle that starts with ">" (a tag without attributes) gets no space: ">News" gives
  // {<zzjz>News</zzjz>}, and `a="1">News` gives {<zzjz a="1">News</zzjz>}.
  return "{<zzjz" + std::string(middle.starts_with(">") ? "" : " ") + middle + "</zzjz>}";
}

// Page-content tags are written as {#name#}, so "News" becomes {#News#}.
std::string Placeholder(const std::string& name) { return "{#" + name + "#}"; }

constexpr std::string_view kLibraryPrefix = "zefraDll.";

// The rendering class a tag kind names, spelled as the site's catalogue does
// ("WebFunction") or with its library ("zefraDll.WebFunction"): its short name,
// or empty for any other class.
std::string RendererOf(const std::string& className) {
  // The prefix and the class are both matched without letter case. "ZEFRADLL.webfunction" returns
  // "WebFunction", and any other class returns "".
  std::string_view name = className;
  if (StartsWithNoCase(name, kLibraryPrefix)) name.remove_prefix(kLibraryPrefix.size());
  for (const std::string_view renderer : {"WebFunction", "ovExtControls"}) {
    if (EqualsNoCase(name, renderer)) return std::string(renderer);
  }
  return {};
}

// Classes and methods a tag kind may name: the rendering classes and their tag methods.
bool IsTagMethod(const std::string& className, const std::string& method) {
  // The method must start with a lowercase "c_" and also pass IsModuleId, which keeps the names
  // that a row from the template server supplies within that form.
  return !RendererOf(className).empty() && method.starts_with("c_") && IsModuleId(method);
}

}  // namespace

// ---- Shared steps

std::string Manager::ParameterText(bool keepDivId) {
  // Each non-empty form field becomes name="value" followed by a space. Fields a=1 and b=2 give
  // `a="1" b="2" `, and empty fields are dropped.
  std::string text;
  for (const std::string& field : request().FormNames()) {
    // div_id is kept only when keepDivId is set, which is how ControlsPost stores it with the tag.
    if (kNotParameters.count(field) || (!keepDivId && field == "div_id")) continue;
    const std::string value = common_->SafeRequest(field).toText();
    if (!value.empty()) text += field + "=\"" + value + "\" ";
  }
  return text;
}

bool Manager::NewerThan(int year, int month, int day) {
  // The comparison is strict, against 11:11:11 on the given day: a version stamped at exactly that
  // moment counts as not newer.
  return common_->SystemVersion() > Date::FromParts(year, month, day, 11, 11, 11);
}

std::string Manager::SortKey() { return common_->CreatStrSortId().toText(); }

// The page files of the template in use only: a path under its folder, ending in
// ".htm" or ".html", without "..".
std::string Manager::TemplateFile() {
  // With SiteModId "m1", "/main/m1/index.htm" passes. "/main/m1/../x.htm", "/main/m2/a.htm" and
  // "/main/m1/" are refused, and the folder prefix is compared without letter case.
  const std::string path = common_->SafeRequest("col_f").toText();
  const std::string modId = common_->GetDataVal("SiteModId", "SysInfo", "SId", "0", "").toText();
  const std::string folder = "/main/" + modId + "/";
  const bool inTemplate = IsModuleId(modId) && StartsWithNoCase(path, folder) && path.size() > folder.size();
  const bool page = EndsWithNoCase(path, ".htm") || EndsWithNoCase(path, ".html");
  if (!inTemplate || !page || path.find("..") != std::string::npos || path.find('\\') != std::string::npos ||
      path.find("//") != std::string::npos) {
    common_->CommonErr("模板文件有误", 0);
  }
  return path;
}

std::string Manager::LoadTemplateFile(const std::string& path) {
  // The existence check runs on the mapped path before the file is loaded.
  if (!fs::is_regular_file(server().MapPath(path))) common_->CommonErr("模板文件不存在", 0);
  return common_->LoadFile(path);
}

// ---- Stored tags

Variant Manager::RequestForm() { return ParameterText(false); }

// The row is looked up by ControlsId among tags of every area ('0') or of this module. SaveAs=YES,
// or no row found, makes a new tag.
void Manager::ControlsPost(const Variant& SiteModId) {
  const std::string name = common_->SafeRequest("ControlsName").toText();
  if (name.empty()) common_->CommonErr("请输入标签名称", 0);
  const std::string id = common_->SafeRequest("ControlsId").toText();
  const std::string useArea = common_->SafeRequest("useArea").toText();
  auto tag = common_->OpenRecordset(
      common_->CheckSQL("Select * from Controls Where ControlsId=" + host::QuoteSqlText(id) +
                        " And (useArea='0' Or useArea=" + host::QuoteSqlText(SiteModId.toText()) + ")"),
      host::adOpenKeyset, host::adLockOptimistic);
  const bool isNew = common_->SafeRequest("SaveAs").toText() == "YES" || tag->EOF_();
  // Only new tags are checked for a duplicate name within the requested useArea, so an edited tag
  // keeps its name unchecked.
  if (isNew && !common_->OpenRecordset(common_->CheckSQL("Select * from Controls Where useArea = " +
                                                          host::QuoteSqlText(useArea) + " AND ControlsName=" +
                                                          host::QuoteSqlText(name)))
                     ->EOF_()) {
    common_->CommonErr("标签名称不能重复，请重新填写", 0);
  }
  // The code is read raw from the form rather than through SafeRequest, with typographic right
  // quotes turned into apostrophes.
  const std::string code = Common_Class::ReplaceText(request().Form("ControlsCode"), "’", "'");
  const std::string lowerCode = ToLowerAscii(code);
  // Matched without letter case anywhere in the code. A refused tag is logged and the response
  // ends without an answer.
  if (lowerCode.find("scripting") != std::string::npos || lowerCode.find("filesystemobject") != std::string::npos) {
    host::Log(host::LogLevel::kWarning, "back office: tag code naming the scripting runtime refused");
    response().End();
  }
  const std::string subType = common_->SafeRequest("ColtrolsTypeSec").toText();
  if (subType.empty()) common_->CommonErr("请选择标签子类型", 0);
  const std::string used = common_->SafeRequest("IsUsed").toText();

  if (isNew) {
    tag->AddNew();
    tag->SetField("ControlsId", common_->CreatStrId());
  }
  tag->SetField("ColtrolsType", common_->SafeRequest("ColtrolsType"));
  tag->SetField("ColtrolsTypeSec", subType);
  // Stored with div_id kept, unlike the text that RequestForm returns.
  tag->SetField("ParametersArry", ParameterText(true));
  tag->SetField("ControlsName", name);
  tag->SetField("ControlsMemo", common_->SafeRequest("ControlsMemo"));
  tag->SetField("useArea", useArea);
  // An empty IsUsed is stored as "0".
  tag->SetField("IsUsed", used.empty() ? std::string("0") : used);
  tag->SetField("ControlsCode", code);
  tag->Update();

  // col_f equal to "col_f" means the tag was saved from the editor: it is inserted there, with a
  // sort key only when the version is newer than the 2009-02-07 cut-off.
  if (common_->SafeRequest("col_f").toText() == "col_f") {
    const std::string key = NewerThan(2009, 2, 7) ? "#" + SortKey() : std::string();
    response().Write(std::string(kInsertOpening) + ">" + name + key + kInsertClosing);
    response().End();
  }
  // Without a ControlsId, the page returns to the list; with one, it goes to the kind page with
  // the id URL-encoded.
  response().Redirect(id.empty() ? std::string("ControlsList.asp")
                                 : "ControlsClass.asp?ControlsId=" + host::Server::URLEncode(id));
  response().End();
}

// ---- Tags in template files

void Manager::ControlsSet(const Variant&) {
  // attrs is empty when clearSet is "yes" or no parameters came; otherwise it gets a leading space
  // so that it follows "zzjz" directly.
  const std::string parameters = ParameterText(false);
  const std::string attrs =
      common_->SafeRequest("clearSet").toText() == "yes" || parameters.empty() ? std::string() : " " + parameters;
  const std::string name = common_->SafeRequest("ControlsName").toText();
  const bool sorted = NewerThan(2009, 2, 7);
  // "NEW" only inserts the tag into the editor; no template file is touched.
  if (common_->SafeRequest("col_f").toText() == "NEW") {
    response().Write(kInsertOpening + attrs + ">" + name + (sorted ? "#" + SortKey() : std::string()) +
                     kInsertClosing);
    response().End();
  }
  // The element ids go into the answer's script as code: ids only.
  const std::string divId = common_->SafeRequest("div_id").toText();
  // On versions newer than 2009-09-01, div_id is required to pass IsModuleId, because it goes into
  // the script below as code.
  const bool preview = NewerThan(2009, 9, 1);
  if (preview && !IsModuleId(divId)) common_->CommonErr("标签位置有误", 0);

  const std::string path = TemplateFile();
  std::string text = LoadTemplateFile(path);
  const std::string sortKey = SortKey();
  const bool pageContent = common_->SafeRequest("isPageContent").toText() == "1";
  // The reference is decoded with CodeToHTML before it is matched, so it must come out as the
  // tag's middle part (or its name, for page content).
  const std::string reference = common_->CodeToHTML(request().Item("oldParametersArry")).toText();
  const std::string oldText = pageContent ? Placeholder(reference) : FullTag(reference);
  const std::string newText = pageContent ? Placeholder(name) : TagText(attrs, name, sorted ? sortKey : "");
  // Only the first match, found without letter case, is replaced.
  const std::size_t at = FindNoCase(text, oldText);
  if (at == std::string::npos) common_->CommonErr("没有找到要修改的标签", 0);
  text.replace(at, oldText.size(), newText);
  common_->CreateFile(path, Common_Class::ReplaceText(std::move(text), "’", "'"));

  if (!preview) {
    response().Write(kReload);
    response().End();
  }
  // The holder element pairs with the tag's element: "n_div_3" gives "col_div_3".
  const std::string holder = Common_Class::ReplaceText(divId, "n_div_", "col_div_");
  // The preview request gets the tag without its sort key, while the holder element receives the
  // middle part with it.
  const std::string shown = pageContent ? Placeholder(name) : TagText(attrs, name, "");
  const std::string middle = attrs + ">" + name + "#" + sortKey;
  // Loads the rendered tag from the tag view page, then fills the elements in parent.p_con when
  // that exists, and in parent otherwise.
  response().Write("<script language='javascript'>var re_con=ajax('ColtrolsType=VeiwControlsPage&ControlsName=" + name +
                   "&strGetControlsVals=" + host::Server::URLEncode(host::Server::HTMLEncode(shown)) +
                   "&SiteBoardId=&SiteBoardType=','/manager/ControlsAjax.asp');if(parent.p_con){parent.p_con." + divId +
                   ".innerHTML=re_con;parent.p_con." + holder + ".innerHTML='" + middle + "';}else{parent." + divId +
                   ".innerHTML = re_con;parent." + holder + ".innerHTML = '" + middle + "';}</script>");
  response().End();
}

// Inserts a new tag next to an anchor. Anchors containing ovId="tb- (tables) take the tag before
// them; anchors containing ovId="td- (cells) and tag anchors take it after.
void Manager::ControlsSet_NEW(const Variant&) {
  const std::string parameters = ParameterText(false);
  const std::string attrs =
      common_->SafeRequest("clearSet").toText() == "yes" || parameters.empty() ? std::string() : " " + parameters;
  const std::string path = TemplateFile();
  std::string text = LoadTemplateFile(path);
  const std::string name = common_->SafeRequest("ControlsName").toText();
  const std::string newText = common_->SafeRequest("isPageContent").toText() == "1"
                                  ? Placeholder(name)
                                  : TagText(attrs, name, SortKey());
  const std::string reference = common_->CodeToHTML(request().Item("oldParametersArry")).toText();
  const bool table = reference.find("ovId=\"tb-") != std::string::npos;
  const bool cell = !table && reference.find("ovId=\"td-") != std::string::npos;
  // Table and cell anchors arrive with "^_^" standing for spaces; any other reference is read as a
  // tag middle.
  const std::string anchor = table || cell ? Common_Class::ReplaceText(reference, "^_^", " ") : FullTag(reference);
  const std::size_t at = FindNoCase(text, anchor);
  if (at == std::string::npos) common_->CommonErr("没有找到插入标签的位置", 0);
  text.insert(table ? at : at + anchor.size(), newText);
  common_->CreateFile(path, Common_Class::ReplaceText(std::move(text), "’", "'"));
  response().Write(kReloadAndClose);
  response().End();
}

// A reference containing '>' is read as a tag middle and anything else as a page-content name.
// Here the reference is used without CodeToHTML.
void Manager::ControlsSet_CHO(const Variant&) {
  const std::string path = TemplateFile();
  std::string text = LoadTemplateFile(path);
  const std::string reference = request().Item("oldParametersArry");
  const std::string name = common_->SafeRequest("ControlsName").toText();
  const std::string oldText = reference.find('>') != std::string::npos ? FullTag(reference) : Placeholder(reference);
  // The replacement carries no attributes: only the name and a new sort key.
  const std::string newText = common_->SafeRequest("isPageContent").toText() == "1" ? Placeholder(name)
                                                                                     : TagText("", name, SortKey());
  const std::size_t at = FindNoCase(text, oldText);
  if (at == std::string::npos) common_->CommonErr("没有找到要更换的标签", 0);
  text.replace(at, oldText.size(), newText);
  common_->CreateFile(path, text);
  response().Write(std::string("<strong><font style='font-size:14px'>&nbsp;&nbsp;更换成功</font></strong>") +
                   kReloadAndClose);
  response().End();
}

// Removes the first match, found without letter case, with nothing put in its place.
void Manager::ControlsSet_DEL(const Variant&) {
  const std::string path = TemplateFile();
  std::string text = LoadTemplateFile(path);
  const std::string reference = request().Item("oldParametersArry");
  const std::string oldText =
      common_->SafeRequest("isPageContent").toText() == "1" ? Placeholder(reference) : FullTag(reference);
  const std::size_t at = FindNoCase(text, oldText);
  if (at == std::string::npos) common_->CommonErr("没有找到要删除的标签", 0);
  text.erase(at, oldText.size());
  common_->CreateFile(path, text);
  response().Write(std::string("<strong><font style='font-size:14px'>&nbsp;&nbsp;删除成功</font></strong>") +
                   kReloadAndClose);
  response().End();
}

// ---- Extension tag kinds

void Manager::ControlsExtBuy() {
  // The kind is read from the system connection's ControlsClass table, read-only.
  const std::string id = common_->SafeRequest("coltrolsId").toText();
  host::Recordset kind;
  kind.Open(common_->CheckSQL("Select * from ControlsClass WHERE coltrolsId = " + host::QuoteSqlText(id)),
            common_->SysConnection(), host::adOpenKeyset, host::adLockReadOnly);
  if (kind.EOF_()) common_->CommonErr("所要购买的标签不存在", 0);
  const std::string className = kind.Field("ClassName").toText();
  const std::string method = kind.Field("ClassFunction").toText();
  const std::string type = kind.Field("ColtrolsType").toText();
  const std::string subType = kind.Field("ColtrolsTypeSec").toText();
  const std::string kindName = kind.Field("ColtrolsTypeSecName").toText();
  const std::string file = kind.Field("ClassFile").toText();
  // The template server's row decides which method the pages call and which package lands in the site.
  if (!IsTagMethod(className, method) || (!file.empty() && !IsModuleId(file))) {
    host::Log(host::LogLevel::kError, "back office: tag kind " + id + " names class '" + className + "', method '" +
                                          method + "', package '" + file + "': refused");
    common_->CommonErr("标签数据有误", 0);
  }
  // Only what HonouredDefinition returns from ClassAttFun is stored.
  const std::string definition = ControlsClass::HonouredDefinition(kind.Field("ClassAttFun").toText());

  if (!file.empty()) {
    // Trailing slashes are trimmed so that the package path holds a single '/'.
    std::string root = server().MapPath("/");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string package = root + "/" + file + ".zip";
    common_->FetchFromTemplateServer(server().config().ftpExtensions, server().config().templateServerHost,
                                     file + ".zip", package, "");
    // Unpacked beside the site first: a package may bring pages and scripts, never
    // the site's database, backups, settings or hidden files.
    const std::string staging = text::TemporaryPathBeside(package, "unpack");
    // Removes the staging folder and the downloaded package while ignoring errors, on failure and
    // on success alike.
    const auto cleanUp = [&] {
      std::error_code ec;
      fs::remove_all(staging, ec);
      fs::remove(package, ec);
    };
    try {
      fs::create_directory(staging);
      common_->UnpackArchive(package, staging);
      // Only top-level names are checked: a hidden entry or one named database, bak or site.toml
      // (any letter case) refuses the whole package before anything is copied.
      for (const auto& entry : fs::directory_iterator(staging)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") || EqualsNoCase(name, "database") || EqualsNoCase(name, "bak") ||
            EqualsNoCase(name, "site.toml")) {
          throw Error("the package holds the site's own " + name);
        }
      }
      // Copies recursively into the site root, overwriting files that already exist.
      fs::copy(staging, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
      host::Log(host::LogLevel::kError, "back office: tag package " + file + " not installed: " + e.what());
      // The cleanup runs before CommonErr, so nothing is left staged when the request stops there.
      cleanUp();
      common_->CommonErr("标签文件解压失败", 0);
    }
    cleanUp();
  }

  // The site's row of the kind, whichever of the two spellings of its class it uses.
  const std::string renderer = RendererOf(className);
  // Matches the site's row under either spelling of the class and the same method.
  auto local = common_->OpenRecordset(
      common_->CheckSQL("Select * from ControlsClass WHERE (ClassName = " + host::QuoteSqlText(renderer) +
                        " OR ClassName = " + host::QuoteSqlText(std::string(kLibraryPrefix) + renderer) +
                        ") AND ClassFunction = " + host::QuoteSqlText(method)),
      host::adOpenKeyset, host::adLockOptimistic);
  // A known kind keeps its own class and type fields; only ClassAttFun is refreshed from the
  // template server.
  const bool known = !local->EOF_();
  if (!known) {
    local->AddNew();
    local->SetField("ClassName", className);
    local->SetField("ClassFunction", method);
    local->SetField("ColtrolsType", type);
    local->SetField("ColtrolsTypeSec", subType);
    local->SetField("ColtrolsTypeSecName", kindName);
    local->SetField("ClassType", kind.Field("ClassType"));
  }
  local->SetField("ClassAttFun", definition);
  local->Update();

  // Makes sure at least one tag of this type and subtype exists. If none does, it adds an unused
  // one for all areas, named after the kind.
  auto first = common_->OpenRecordset(
      common_->CheckSQL("Select * from Controls WHERE ColtrolsType = " + host::QuoteSqlText(type) +
                        " AND ColtrolsTypeSec = " + host::QuoteSqlText(subType)),
      host::adOpenKeyset, host::adLockOptimistic);
  if (first->EOF_()) {
    first->AddNew();
    first->SetField("ControlsId", common_->CreatStrId());
    first->SetField("ControlsName", kindName);
    first->SetField("ControlsMemo", kindName);
    first->SetField("ControlsCode", "");
    first->SetField("IsUsed", 0);
    first->SetField("ColtrolsType", type);
    first->SetField("ColtrolsTypeSec", subType);
    first->SetField("ParametersArry", "");
    first->SetField("useArea", "0");
    first->SetField("BoardId", "");
    first->SetField("ConType", 1);
    first->Update();
  }
  // A kind that already existed reports an update; a new kind reports creation along with the
  // kind's name.
  if (known) common_->CommonSuc("标签更新成功!", kTagList);
  common_->CommonSuc("标签创建成功!您可以在栏目页面中使用标签:" + kindName, kTagList);
}

}  // namespace zefra
