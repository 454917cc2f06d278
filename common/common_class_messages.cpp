// Messages, login guards, site settings, the statement check and the version date.
#include <cctype>

#include "common/common_class.h"
#include "common/script_text.h"
#include "host/core/error.h"
#include "host/text.h"

namespace zefra {
namespace {

// ShowError raises the top-frame alert only when the site's version date from SystemVersion is
// later than this. Older sites get the redirect to /Err.asp instead.
const Date kFrameMessagesSince = Date::FromParts(2010, 7, 30, 11, 11, 11);
// SystemVersion reports this date when UpdLog has no row with IsUpd = 1. It is cached in the
// session just like a real date.
const char* const kDefaultVersion = "2003-5-10 11:11:11";

// An empty string passes. Otherwise every character must be a letter or digit by std::isalnum, '_'
// or '-'.
bool IsIdText(std::string_view value) {
  for (char c : value) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// A setting read back from the visitor's cookie must have the form the server
// writes; anything else reads as empty.
bool IsValidSetting(std::string_view key, std::string_view value) {
  if (value.empty()) return true;
  // Keys are compared without case in their bracketed form. For stat_IsOpen, only "1", "2" or "3"
  // pass, so a cookie holding "12" reads as empty.
  if (EqualsNoCase(key, "(\"SysInfo\")(\"stat_IsOpen\")")) return value == "1" || value == "2" || value == "3";
  if (EqualsNoCase(key, "(\"SysInfo\")(\"shopStatue\")")) return value.empty() || text::IsDigits(value);
  // Every other key falls to the id rule: a cookie value such as "a b" or "x;y" reads as empty.
  return IsIdText(value);
}

const CommonClassMembers kMessageMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("CommonErr", &Common_Class::CommonErr)
      .method("CommonSuc", &Common_Class::CommonSuc)
      .method("IsLoginUser", &Common_Class::IsLoginUser)
      .method("IsLoginManager", &Common_Class::IsLoginManager)
      .method("ErrHelp", &Common_Class::ErrHelp)
      .method("setCookie", &Common_Class::setCookie)
      .method("getCookie", &Common_Class::getCookie)
      .method("CheckSQLString", &Common_Class::CheckSQLString)
      .method("CheckVer", &Common_Class::CheckVer);
});

}  // namespace

// This is a case-insensitive substring test on the request URL, so "/Manager/x.asp" counts, and so
// does "/manager/" anywhere in the path.
bool Common_Class::InBackOffice() const {
  return ToLowerAscii(request().ServerVariable("URL")).find("/manager/") != std::string::npos;
}

std::string Common_Class::SiteRelativeAddress(std::string_view address) {
  // Browsers drop tabs and line breaks inside an address: "/<TAB>/host" would lead off the site.
  std::string clean;
  clean.reserve(address.size());
  for (char c : address) {
    // Control bytes below 0x20 and DEL are dropped; bytes from 0x80 up are kept so multibyte text
    // survives. Example: "/\t/host" becomes "//host", which the next check turns into "/".
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  }
  // Only a single-slash path is returned as given. "news.asp", "//host" and "/\host" all give "/".
  if (clean.empty() || clean[0] != '/' || (clean.size() > 1 && (clean[1] == '/' || clean[1] == '\\'))) return "/";
  return clean;
}

void Common_Class::CommonErr(const Variant& ErrInfo, const Variant& ErrType) {
  // Kept here: the host objects may be released before the end. ShowError
  // raises when there is no page, so `out` is set past it.
  const std::shared_ptr<host::Response> out = hostContext().response;
  ShowError(ErrInfo, ErrType);
  if (form_.releaseHostObjectsAfterError) ReleaseHostObjects();
  // This ends through the held pointer, which still works after ReleaseHostObjects has dropped the
  // context's reference.
  out->End();
}

void Common_Class::ShowError(const Variant& ErrInfo, const Variant& ErrType) {
  auto& out = response();
  const std::string info = ErrInfo.toText();
  const std::string type = Trim(ErrType.toText());
  // An omitted type is 0, as an empty variant compared equal to 0.
  const bool typeZero = ErrType.isEmpty() || (ErrType.isNumber() && ErrType.toDouble() == 0) || type == "0";
  if (typeZero) {
    // The frame alert needs all three conditions. SystemVersion may query UpdLog the first time in
    // a session.
    if (form_.frameMessages && InBackOffice() && SystemVersion() > kFrameMessagesSince) {
      const std::string shown = EscapeForScriptString(info);
      out.Write("<script language=\"javascript\">");
      out.Write("if(top.topFrame){top.topFrame.alertD('" + shown + "',1);}else{alert('" + shown +
                "')};history.back();</script>");
    } else {
      // Each "&" becomes "$$" so the message stays one query value rather than starting new
      // parameters.
      out.Redirect("/Err.asp?info=" + Common_Class::ReplaceText(info, "&", "$$"));
    }
  } else if (type == "1") {
    out.Redirect("/user/Login.asp?FromUrl=" + info);
  } else if (type == "2") {
    out.Redirect("/manager/default.asp?FromUrl=" + info);
  } else if (type == "3") {
    out.Redirect(std::string(form_.noRightAddress) + info);
  }
}

void Common_Class::CommonSuc(const Variant& SucInfo, const Variant& ToUrl) {
  // Unlike CommonErr, this never releases the host objects.
  ShowSuccess(SucInfo, ToUrl);
  response().End();
}

void Common_Class::ShowSuccess(const Variant& SucInfo, const Variant& ToUrl) {
  auto& out = response();
  const std::string info = SucInfo.toText();
  const std::string target = ToUrl.toText();
  // Success messages skip the version-date test that ShowError applies.
  if (form_.frameMessages && InBackOffice()) {
    out.Write("<script language=\"javascript\">");
    out.Write("top.topFrame.alertD('" + EscapeForScriptString(info) + "',2);");
    out.Write("location.href=\"" + EscapeForScriptString(target) + "\";</script>");
  } else {
    // Only the target has "&" replaced; info goes into the address as it is.
    out.Redirect("/Suc.asp?info=" + info + "&ToUrl=" + Common_Class::ReplaceText(target, "&", "$$"));
  }
}

Variant Common_Class::IsLoginUser(const Variant& Url) {
  // A blank or whitespace-only UserName counts as not logged in, and CommonErr type 1 sends the
  // visitor to the login page.
  if (Trim(session().Get("UserName").toText()).empty()) CommonErr(Url, 1);
  return {};
}

Variant Common_Class::IsLoginManager(const Variant& Url) {
  // Only a non-blank Manager cookie is required; its value is not checked here.
  if (Trim(request().Cookie("Manager")).empty()) CommonErr(Url, 2);
  return {};
}

Variant Common_Class::ErrHelp(const Variant& n) {
  // Only the code "1-1-1" has help text; every other code gives an empty string.
  if (n.toText() != "1-1-1") return std::string();
  return "Error:内容所对应的栏目被删除了,<a href='" + server().config().helpSiteAddress +
         "/detail.asp?autoId=2008121316525381' target='_blank'>查看帮助</a>";
}

void Common_Class::SetSiteSetting(const std::string& key, const std::string& value) {
  {
    // The lock covers only the application write; the cookie is set after it is released.
    host::Application::ScopedLock lock(application());
    application().Set(key, value);
  }
  response().SetCookie(key, value);
}

std::string Common_Class::SiteSetting(const std::string& key) {
  // A non-empty application value always wins. The visitor's cookie is read only when that value
  // is empty.
  const std::string stored = application().Get(key).toText();
  if (!stored.empty()) return stored;
  std::string visitor = request().Cookie(key);
  return IsValidSetting(key, visitor) ? visitor : std::string();
}

Variant Common_Class::setCookie(Variant& obj, Variant& Val) {
  // The caller's variable is converted to text in place.
  Val = Val.toText();
  SetSiteSetting(obj.toText(), Val.text());
  return {};
}

Variant Common_Class::getCookie(Variant& obj) { return SiteSetting(obj.toText()); }

std::string Common_Class::CheckSQL(std::string_view statement) {
  // Any ';' or "--" anywhere is refused, inside quoted literals too. A user name "a;b" quoted by
  // QuoteSqlText still ends in CommonErr.
  if (statement.find(';') != std::string_view::npos || statement.find("--") != std::string_view::npos) {
    CommonErr("非法字符", 0);
  }
  return std::string(statement);
}

Variant Common_Class::CheckSQLString(const Variant& CheckStr) {
  if (CheckStr.isText()) return CheckSQL(CheckStr.text());
  return CheckSQL(CheckStr.toText());
}

Date Common_Class::SystemVersion() {
  Variant cached = session().Get("SysVer");
  // An empty SysVer means this session has not looked the date up yet. The latest updated row's
  // UpdTime, or the default, is stored for later calls.
  if (cached.toText().empty()) {
    auto rs = OpenRecordset(CheckSQL("Select top 1 UpdTime from UpdLog WHERE IsUpd = 1 Order By UpdTime Desc"));
    cached = rs->EOF_() ? Variant(kDefaultVersion) : rs->Field("UpdTime");
    rs->Close();
    session().Set("SysVer", cached);
  }
  return cached.toDate();
}

Variant Common_Class::CheckVer() { return SystemVersion(); }

}  // namespace zefra
