/*
 * Answers the fixed message addresses with small HTML pages built from query-string values. Render
 * matches the path, then reads each value and passes it through RestoreAmpersands and then HTML
 * escaping. Page wraps the resulting body in a single shared layout.
 */
#include "server/site/message_pages.h"

#include "common/common_class.h"
#include "host/core/variant.h"

namespace zefra::server {
namespace {

std::string Escape(std::string_view text) { return host::Server::HTMLEncode(text); }

// The address and the caption are both escaped, so neither can close the href attribute or add
// markup.
std::string LinkTo(std::string_view address, std::string_view caption) {
  return "<a href=\"" + Escape(address) + "\">" + Escape(caption) + "</a>";
}

}  // namespace

// Each "$$" pair becomes one "&", scanning left to right: "a$$b" gives "a&b", and "$$$" gives "&$"
// because the first pair is consumed before the third sign is seen.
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

// The title and body are written as given, not escaped; each caller in this file passes fixed text
// or text it has already escaped.
void MessagePages::Page(host::Response& response, std::string_view title, std::string_view bodyHtml) {
  response.Write("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"gb2312\">"
                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>");
  response.Write(title);
  response.Write("</title><style>body{font:14px sans-serif;margin:40px}div.box{border:1px solid #ccc;padding:20px;"
                 "max-width:520px}</style></head><body><div class=\"box\">");
  response.Write(bodyHtml);
  response.Write("</div></body></html>\n");
}

// Paths are compared without regard to letter case, so "/err.asp" gets the same page as
// "/Err.asp".
bool MessagePages::Render(std::string_view path, host::Request& request, host::Response& response) {
  if (EqualsNoCase(path, "/Err.asp")) {
    Page(response, "错误", "<h3>错误</h3><p>" + Escape(RestoreAmpersands(request.QueryString("info"))) +
                               "</p><p><a href=\"javascript:history.back()\">返回</a></p>");
  } else if (EqualsNoCase(path, "/Suc.asp")) {
    const std::string target = RestoreAmpersands(request.QueryString("ToUrl"));
    std::string html = "<h3>成功</h3><p>" + Escape(RestoreAmpersands(request.QueryString("info"))) + "</p>";
    // The continue link appears only when ToUrl is not empty, and its address goes through
    // SiteRelativeAddress before it is escaped.
    if (!target.empty()) html += "<p>" + LinkTo(Common_Class::SiteRelativeAddress(target), "继续") + "</p>";
    Page(response, "成功", html);
  } else if (EqualsNoCase(path, "/user/Login.asp")) {
    const std::string from = RestoreAmpersands(request.QueryString("FromUrl"));
    const std::string back =
        from.empty() ? "" : "<p>" + LinkTo(Common_Class::SiteRelativeAddress(from), "登录后返回") + "</p>";
    Page(response, "会员登录", "<h3>会员登录</h3><p>请先登录会员。</p>" + back);
  } else if (EqualsNoCase(path, "/user/Reg.asp")) {
    // The site keeps no member accounts: the login box's "注册" says so rather than leading nowhere.
    Page(response, "会员注册", "<h3>会员注册</h3><p>本站暂未开放会员注册，如需帮助请与我们联系。</p><p>" +
                                   LinkTo("/", "返回首页") + "</p>");
  } else if (EqualsNoCase(path, "/User/NoRight.asp")) {
    Page(response, "没有权限",
         "<h3>没有权限</h3><p>" + Escape(RestoreAmpersands(request.QueryString("NoRightInfo"))) + "</p>");
  } else {
    // Nothing has been written to the response for any other path.
    return false;
  }
  return true;
}

}  // namespace zefra::server
