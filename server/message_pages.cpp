/*
 * Serves a handful of fixed message pages and the back-office login form as HTML. Render picks the
 * page by a case-insensitive match on the path and wraps each body in the shared frame that Page
 * writes. Text taken from the query first has "$$" pairs turned back into "&" and is then
 * HTML-escaped. A follow-up address becomes a link only when IsSiteRelative accepts it. AdminLogin
 * checks a posted password against the configured libsodium hash; on a match it sets the Manager
 * cookie and redirects, and otherwise it shows the form again.
 */
#include "server/message_pages.h"

#include <sodium.h>

#include "host/core/variant.h"

namespace zefra::server {
namespace {

std::string Escape(std::string_view text) { return host::Server::HTMLEncode(text); }

std::string LinkTo(std::string_view address, std::string_view caption) {
  return "<a href=\"" + Escape(address) + "\">" + Escape(caption) + "</a>";
}

// An empty hash or password, or a failed sodium_init, counts as a mismatch before any verify runs;
// crypto_pwhash_str_verify returns 0 only on a match.
bool PasswordMatches(const std::string& hash, const std::string& password) {
  if (hash.empty() || password.empty() || sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

}  // namespace

// For example "/news/a.asp" passes, while "news.asp", "//host/x" and "/\host" fail, and so does
// any address holding a CR or LF.
bool MessagePages::IsSiteRelative(std::string_view address) {
  if (address.empty() || address[0] != '/') return false;
  if (address.size() > 1 && (address[1] == '/' || address[1] == '\\')) return false;
  for (char c : address) {
    if (c == '\r' || c == '\n') return false;
  }
  return true;
}

// Pairs are taken from left to right, so "a$$$b" becomes "a&$b": the first two "$" make the "&"
// and the third stays as it is.
std::string MessagePages::RestoreAmpersands(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      out += '&';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Title and body are written unescaped, so callers must pass fixed text or text they have already
// escaped.
void MessagePages::Page(host::Response& response, std::string_view title, std::string_view bodyHtml) {
  response.Write("<!DOCTYPE html>\n<html><head><meta charset=\"gb2312\"><title>");
  response.Write(title);
  response.Write("</title><style>body{font:14px sans-serif;margin:40px}div.box{border:1px solid #ccc;padding:20px;"
                 "max-width:520px}</style></head><body><div class=\"box\">");
  response.Write(bodyHtml);
  response.Write("</div></body></html>\n");
}

// Returns true after a page has been written; false means nothing was written and the caller
// handles the path.
bool MessagePages::Render(std::string_view path, const host::SiteConfig& config, host::Request& request,
                          host::Response& response) {
  if (EqualsNoCase(path, "/Err.asp")) {
    Page(response, "错误", "<h3>错误</h3><p>" + Escape(RestoreAmpersands(request.QueryString("info"))) +
                               "</p><p><a href=\"javascript:history.back()\">返回</a></p>");
  } else if (EqualsNoCase(path, "/Suc.asp")) {
    const std::string target = RestoreAmpersands(request.QueryString("ToUrl"));
    std::string html = "<h3>成功</h3><p>" + Escape(RestoreAmpersands(request.QueryString("info"))) + "</p>";
    // An off-site or empty ToUrl still gives the success message, only without the "continue"
    // link.
    if (IsSiteRelative(target)) html += "<p>" + LinkTo(target, "继续") + "</p>";
    Page(response, "成功", html);
  } else if (EqualsNoCase(path, "/user/Login.asp")) {
    const std::string from = RestoreAmpersands(request.QueryString("FromUrl"));
    Page(response, "会员登录", "<h3>会员登录</h3><p>请先登录会员。</p>" +
                                   (IsSiteRelative(from) ? "<p>" + LinkTo(from, "登录后返回") + "</p>" : ""));
  } else if (EqualsNoCase(path, "/User/NoRight.asp")) {
    Page(response, "没有权限",
         "<h3>没有权限</h3><p>" + Escape(RestoreAmpersands(request.QueryString("NoRightInfo"))) + "</p>");
  } else if (EqualsNoCase(path, "/manager/default.asp")) {
    AdminLogin(config, request, response);
  } else {
    return false;
  }
  return true;
}

void MessagePages::AdminLogin(const host::SiteConfig& config, host::Request& request, host::Response& response) {
  // The form below posts this value back in its hidden FromUrl field, so it survives a wrong
  // password.
  const std::string from = RestoreAmpersands(request.Item("FromUrl"));
  std::string notice;
  // An empty password field is a first visit: the form is shown without any notice.
  if (!request.Form("password").empty()) {
    if (PasswordMatches(config.adminPasswordHash, request.Form("password"))) {
      response.SetCookie("Manager", "admin");
      // Returns straight after the redirect so that no form is written into the redirected
      // response.
      response.Redirect(IsSiteRelative(from) ? from : "/manager/index.asp");
      return;
    }
    notice = "<p style=\"color:#c00\">密码有误</p>";
  }
  Page(response, "后台登录",
       "<h3>后台登录</h3>" + notice + "<form method=\"post\" action=\"/manager/default.asp\">" +
           "<input type=\"hidden\" name=\"FromUrl\" value=\"" + Escape(from) + "\">" +
           "密码:<input type=\"password\" name=\"password\" autofocus> <input type=\"submit\" value=\"登录\"></form>");
}

}  // namespace zefra::server
