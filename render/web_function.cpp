/*
 * Binds WebFunction to the host and supplies the helpers every tag method shares. getModCont_ID
 * resolves a template selector in one of four ways: a stored Controls_Mod row for selectors of
 * three or more characters, else a built-in template, else a cached file, else a fetch from the
 * template server that is then cached. The other helpers format dates, cut text to a display
 * width, replace full-width punctuation, probe whether a table exists, frame output through
 * WebFunCommon::Around and store visitor posts in a transaction.
 */
#include "render/web_function.h"

#include <filesystem>

#include "host/core/error.h"
#include "host/data/sql_dialect.h"
#include "host/http_client.h"
#include "host/log.h"
#include "host/text.h"
#include "render/builtin_templates.h"
#include "render/tag_template.h"
#include "render/web_fun_common.h"

namespace zefra {

ZEFRA_COMPONENT(WebFunction, "zefraDll.WebFunction");

namespace {

// Stands in as the date when web_GetExtDate receives none, so every format still has a date to
// show.
const char* const kSampleDate = "2008-1-2 12:12:12";
const char* const kTemplateCacheFolder = "/include/ModContent/";

}  // namespace

WebFunction::WebFunction() : connection_(ObjectPtr(std::make_shared<host::Connection>())), common_(std::make_shared<Common_Class>()) {}

const DispatchTable& WebFunction::dispatchTable() const { return BuildTable(); }

const DispatchTable& WebFunction::BuildTable() {
  static const DispatchTable table = [] {
    DispatchBuilder<WebFunction> b("WebFunction");
#define ZEFRA_ADD_PROPERTY(member, name) b.property(name, &WebFunction::member);
    ZEFRA_WEB_FUNCTION_PROPERTIES(ZEFRA_ADD_PROPERTY)
#undef ZEFRA_ADD_PROPERTY
    b.method("Main", &WebFunction::Main)
        .method("getModCont_ID", &WebFunction::getModCont_ID)
        .method("get_mod_Content", &WebFunction::get_mod_Content)
        .method("GetColHTML", &WebFunction::GetColHTML)
        .method("web_GetExtDate", &WebFunction::web_GetExtDate)
        .method("GetStrCutNum", &WebFunction::GetStrCutNum);
    // The group files register their tag methods into the same builder before the table is built.
    WebFunctionMembers::AddAll(b);
    return b.build();
  }();
  return table;
}

Variant WebFunction::Main(Variant& str) {
  connection_ = str;
  common_->CreatConnection = str;
  return {};
}

// ---- Template resolution

Variant WebFunction::get_mod_Content(Variant& Val, Variant& mod_type) {
  // shopOpen and guestBoardId are passed as callables, so the site setting and the request are
  // read only if BuiltinTemplate calls them.
  BuiltinTemplateValues values;
  values.templateServerAddress = server().config().templateServerAddress;
  values.shopOpen = [this] { return common_->SiteSetting("(\"SysInfo\")(\"shopStatue\")") == "1"; };
  values.guestBoardId = [this] { return common_->SafeRequest("GuestBoardId").toText(); };
  std::string buffer;
  // Converted to std::string while buffer, which BuiltinTemplate is given, is still in scope.
  return std::string(BuiltinTemplate(Val.toText(), mod_type.toText(), values, buffer));
}

Variant WebFunction::getModCont_ID(Variant& colType, Variant& mod_Content) {
  const std::string selector = mod_Content.toText();
  // Selectors of three or more characters name stored templates, decoded by CodeToHTML; shorter
  // ones fall through to the built-in, cache and server lookups.
  if (text::Length(selector) >= 3) {
    Variant column = "mod_Content_val", table = "Controls_Mod";
    Variant condition = "mod_Content=" + host::QuoteSqlText(selector);
    Variant stored = common_->GetDataArry(column, table, condition);
    return common_->CodeToHTML(stored);
  }
  Variant found = get_mod_Content(colType, mod_Content);
  if (!found.toText().empty()) return found;
  // For example, colType "c_NewsInfo_List" with selector "1" gives name c_NewsInfo_List_1 and
  // cache file /include/ModContent/c_NewsInfo_List_1.html.
  const std::string name = colType.toText() + "_" + selector;
  Variant cachePath = std::string(kTemplateCacheFolder) + name + ".html";
  Variant cached = common_->LoadFile(cachePath);
  if (!cached.toText().empty()) return cached;
  // Only a successful, non-empty answer becomes a cache file: an error page
  // must never be taken for a template, and a failure is asked again next time.
  std::string fetched;
  try {
    // The form field is sent in CP936, and the answer body is decoded from CP936.
    auto answer = host::HttpClient::Post(server().config().templateServerAddress + "/WebService/ModFileCode.asp",
                                         text::ToCp936("c_mod_Content_Name=" + name),
                                         {"Content-Type: application/x-www-form-urlencoded", "Cache-Control: no-cache"});
    if (answer.status == 200) fetched = text::FromCp936(answer.body);
  } catch (const Error& error) {
    // An unreachable template server leaves the tag without a template, as an empty answer does.
    host::Log(host::LogLevel::kWarning,
              "template " + name + " not fetched from the template server: " + error.what());
  }
  if (!fetched.empty()) {
    Variant folder = kTemplateCacheFolder;
    // The folder is created before the file is written into it.
    common_->m_CreateFolder(folder);
    Variant content = fetched;
    common_->CreateFile(cachePath, content);
  }
  // Empty when the server fails, errs or answers with nothing; the tag then has no template.
  return fetched;
}

std::string WebFunction::ResolveTemplate(std::string_view methodName) {
  Variant colType = std::string(methodName);
  // Overwrites the mod_Content property with the resolved text, so the selector is gone after this
  // call.
  mod_Content = getModCont_ID(colType, mod_Content);
  return mod_Content.toText();
}

Variant WebFunction::GetColHTML(Variant& mod_Content, Variant& isHTML) {
  auto rs = common_->OpenRecordset(
      common_->CheckSQL("select * from Controls_Mod Where mod_Content=" + host::QuoteSqlText(mod_Content.toText())));
  // A missing row returns a fixed no-content message rather than an empty string.
  if (rs->EOF_()) return "没有内容";
  Variant value = rs->Field("mod_Content_val");
  // Stored text containing "&lt;" is taken as encoded. isHTML then chooses decoded HTML or escaped
  // text, each without encoding or decoding twice.
  const bool encoded = value.toText().find("&lt;") != std::string::npos;
  if (isHTML.toBool()) return encoded ? common_->CodeToHTML(value) : value;
  return encoded ? value : Variant(host::Server::HTMLEncode(value.toText()));
}

// ---- Dates and titles

Variant WebFunction::web_GetExtDate(Variant& InfoTime, Variant& DateStr) {
  // DateStr is a reference, so the sample date is written back into the caller's variable too.
  if (DateStr.toText().empty()) DateStr = kSampleDate;
  const std::string code = InfoTime.toText();
  if (code == "0") return std::string();
  if (code == "1") return DateStr;
  // Codes: "0" gives empty and "1" gives the text as given. "3" gives "2008年1月2日", "4" gives
  // "12:12", and any other code gives the unpadded "2008-1-2".
  const auto p = DateStr.toDate().parts();
  char buf[64];
  if (code == "3") {
    std::snprintf(buf, sizeof buf, "%d年%d月%d日", p.year, p.month, p.day);
  } else if (code == "4") {
    std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
  } else {
    std::snprintf(buf, sizeof buf, "%d-%d-%d", p.year, p.month, p.day);
  }
  return std::string(buf);
}

Variant WebFunction::GetStrCutNum(const Variant& str, const Variant& strlen) {
  const std::string textValue = str.toText();
  if (textValue.empty()) return std::string();
  // A non-numeric or zero limit returns the whole text.
  const double limit = IsNumeric(strlen) ? strlen.toDouble() : 0;
  if (limit == 0) return textValue;
  double width = 0;
  std::size_t pos = 0;
  // Double-byte characters count as 2. The character that reaches the limit is kept. With limit 3,
  // "ab中文" counts 1, 2, 4, stops after 中 and gives "ab中…", while "abc" ends exactly at the end and
  // is returned whole.
  while (pos < textValue.size()) {
    const char32_t cp = text::NextCodePoint(textValue, pos);
    width += text::IsDoubleByte(cp) ? 2 : 1;
    if (width >= limit) break;
  }
  if (pos >= textValue.size()) return textValue;
  return textValue.substr(0, pos) + "…";
}

Variant WebFunction::ReplaceFullWidth(Variant& v) {
  std::string t = v.toText();
  // Full-width quotes, book-title brackets and the ideographic space become their ASCII forms, and
  // the result is written back into v.
  t = Common_Class::ReplaceText(std::move(t), "’", "'");
  t = Common_Class::ReplaceText(std::move(t), "”", "\"");
  t = Common_Class::ReplaceText(std::move(t), "《", "<");
  t = Common_Class::ReplaceText(std::move(t), "》", ">");
  t = Common_Class::ReplaceText(std::move(t), "\u3000", " ");
  v = t;
  return v;
}

bool WebFunction::CheckTableOpen(Variant& sql) {
  // The checked statement replaces the caller's sql.
  sql = common_->CheckSQLString(sql);
  try {
    // Compiling the statement finds a missing table; running it would read a row no one uses.
    common_->connection()->Compile(sql.toText());
    return true;
  } catch (const std::exception& error) {
    // A table that cannot be opened is the answer asked for (a deleted board), not a fault.
    host::Log(host::LogLevel::kInfo, "module table not available: " + std::string(error.what()));
    return false;
  }
}

// ---- Shared steps

std::string WebFunction::CellAlignWord() const {
  const std::string code = CellAlign.toText();
  if (code == "1") return "left";
  if (code == "2") return "right";
  return "center";
}

std::string WebFunction::LinkMode() { return common_->SiteSetting("(\"SysInfo\")(\"stat_IsOpen\")"); }

// The page bar is appended before framing, so it sits inside the border and style.
std::string WebFunction::FinishTag(TagTemplate& tag, std::string_view pageBar) {
  std::string text = tag.finish();
  text.append(pageBar);
  return FrameOut(text);
}

// A fresh WebFunCommon on this tag's connection receives copies of this tag's frame properties.
std::string WebFunction::FrameOut(std::string_view content) { return WebFunCommon::Around(*this, connection_, content); }

// Only Error is caught: it is logged and reported to the visitor through CommonErr with `refusal`.
// Other exceptions propagate.
void WebFunction::StorePost(const std::function<void()>& write, const char* refusal) {
  try {
    common_->connection()->RunInTransaction(write);
  } catch (const Error& e) {
    host::Log(host::LogLevel::kError, "visitor post not stored: " + std::string(e.what()));
    common_->CommonErr(refusal, 0);
  }
}

}  // namespace zefra
