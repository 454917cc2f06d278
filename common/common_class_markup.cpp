// Tag markup in templates, tag parameter strings, and the designer login gate.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "common/common_class.h"
#include "common/md5.h"
#include "common/script_text.h"
#include "host/data/sql_dialect.h"

namespace zefra {
namespace {

constexpr std::array<std::string_view, 3> kControlParts = {"{<zzjz", ">", "</zzjz>}"};
constexpr std::array<std::string_view, 2> kBoardParts = {"{#页面内容", "#}"};
constexpr std::string_view kListSeparator = ", ";

const CommonClassMembers kMarkupMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("GetControlsVals", &Common_Class::GetControlsVals)
      .method("GetBoardVals", &Common_Class::GetBoardVals)
      .method("ExeParametersArry", &Common_Class::ExeParametersArry)
      .method("JsExParametersArry", &Common_Class::JsExParametersArry)
      .method("ReplaceImagesPath", &Common_Class::ReplaceImagesPath)
      .method("DisDesignForm", &Common_Class::DisDesignForm);
});

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Where `literal` starts in content[from, to), ASCII letters compared without case. The
// literals of tag markup start with punctuation, so candidates are found with memchr.
std::size_t FindNoCase(std::string_view content, std::string_view literal, std::size_t from, std::size_t to) {
  const char first = literal.front();
  const bool letter = LowerAscii(first) >= 'a' && LowerAscii(first) <= 'z';
  for (std::size_t at = from; at + literal.size() <= to; ++at) {
    if (!letter) {
      const void* hit = std::memchr(content.data() + at, first, to - literal.size() + 1 - at);
      if (!hit) break;
      at = static_cast<std::size_t>(static_cast<const char*>(hit) - content.data());
    }
    if (EqualNoCase(content.substr(at, literal.size()), literal)) return at;
  }
  return std::string_view::npos;
}

// The matches, left to right, of the pattern parts[0](.*?)parts[1](.*?)...: literals compared
// without letter case, gaps that never cross a line feed. Each lazy gap ends at the first
// occurrence of the next literal. When a start fails, every later start on the same line fails
// too, so the walk skips to the next line: linear in the template, whatever it holds.
std::vector<std::string_view> FindMarkup(std::string_view content, std::span<const std::string_view> parts) {
  std::vector<std::string_view> found;
  std::size_t pos = 0;
  std::size_t lineEnd = 0;
  while (true) {
    const std::size_t start = FindNoCase(content, parts[0], pos, content.size());
    if (start == std::string_view::npos) break;
    if (start >= lineEnd) lineEnd = std::min(content.find('\n', start), content.size());
    std::size_t end = start + parts[0].size();
    for (std::size_t i = 1; i < parts.size() && end != std::string_view::npos; ++i) {
      const std::size_t at = FindNoCase(content, parts[i], end, lineEnd);
      end = at == std::string_view::npos ? at : at + parts[i].size();
    }
    if (end == std::string_view::npos) {
      pos = lineEnd;
      continue;
    }
    found.push_back(content.substr(start, end - start));
    pos = end;
  }
  return found;
}

std::string JoinList(const std::vector<std::string_view>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += kListSeparator;
    joined += items[i];
  }
  return joined;
}

// A statement assigns a value in quotes unless the value is empty or starts with a
// further "=": then the item itself is followed by two double quotes.
bool QuotesValue(std::string_view value) { return !value.empty() && value.front() != '='; }

// A name the editor script may put after "document.Frm.": form field names are identifiers.
bool IsFieldName(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string RegistrationAddress(const host::Server& server) {
  return server.config().templateServerAddress + "/Designer/reg.asp";
}

std::string DesignerLoginForm(const std::string& registration) {
  const std::array<std::string, 10> lines = {
      "<div style=\"font-size:14px; margin:10px;\">",
      "此功能限于网页设计人员专用,如您尚未成为我们的设计师请点击 <a href=\"" + registration +
          "\" target=\"_blank\"><font style=\"color:#000000\">免费申请</font></a> 提交您的请求!<BR>",
      "<form name=\"frm_Design\" method=\"post\">",
      "帐号:<input type=\"text\" name=\"designUser\" value=\"\" style=\"width:120px;\" />",
      "<input type=\"submit\" name=\"submit\" value=\"提交\" /><br />",
      "密码:<input type=\"password\" name=\"designPass\" value=\"\" style=\"width:120px;\" />",
      "<a href=\"" + registration + "\" target=\"_blank\"><font style=\"color:#000000\">免费申请</font></a>",
      "<input type=\"hidden\" name=\"sFormType\" value=\"POST\" />",
      "</form>",
      "</div>",
  };
  std::string form;
  for (const auto& line : lines) form += line + "\r\n";
  return form;
}

}  // namespace

std::vector<std::string_view> Common_Class::FindControls(std::string_view content) {
  return FindMarkup(content, kControlParts);
}

std::vector<std::string_view> Common_Class::FindBoardPlaceholders(std::string_view content) {
  return FindMarkup(content, kBoardParts);
}

Variant Common_Class::GetControlsVals(const Variant& content) {
  const std::string text = content.toText();
  return JoinList(FindControls(text));
}

Variant Common_Class::GetBoardVals(const Variant& content) {
  const std::string text = content.toText();
  return JoinList(FindBoardPlaceholders(text));
}

std::optional<std::pair<std::string, std::string>> Common_Class::ParseParameterItem(std::string_view item) {
  std::string cleaned = Trim(item);
  std::erase(cleaned, '"');
  const std::size_t eq = cleaned.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(cleaned.substr(0, eq), cleaned.substr(eq + 1));
}

std::vector<std::pair<std::string, std::string>> Common_Class::ParseParametersArry(std::string_view parameters) {
  constexpr std::string_view kItemEnd = "\" ";
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!parameters.empty()) {
    const std::size_t end = parameters.find(kItemEnd);
    const std::string_view item = parameters.substr(0, end);
    if (auto pair = ParseParameterItem(item)) pairs.push_back(std::move(*pair));
    parameters.remove_prefix(end == std::string_view::npos ? parameters.size() : end + kItemEnd.size());
  }
  return pairs;
}

Variant Common_Class::ExeParametersArry(const Variant& TmpstrGetControlsValsss_P, const Variant& className) {
  const auto parsed = ParseParameterItem(TmpstrGetControlsValsss_P.toText());
  if (!parsed) return std::string();
  const auto& [name, value] = *parsed;
  const std::string statement = QuotesValue(value) ? name + "=\"" + value + "\"" : name + "=" + value + "\"\"";
  return className.toText() + statement;
}

// The editor fills its fields from the saved string split at single blanks, so a value
// holding a blank arrives cut there. Each value is written as a script string literal.
void Common_Class::JsExParametersArry(const Variant& ParametersArry) {
  const std::string parameters = ParametersArry.toText();
  std::string script;
  std::size_t pos = 0;
  while (pos <= parameters.size()) {
    const std::size_t blank = std::min(parameters.find(' ', pos), parameters.size());
    const auto parsed = ParseParameterItem(std::string_view(parameters).substr(pos, blank - pos));
    pos = blank + 1;
    if (!parsed || !IsFieldName(parsed->first)) continue;
    const std::string& name = parsed->first;
    script += "if(document.Frm." + name + ")document.Frm." + name + ".value =\"" +
              EscapeForScriptString(parsed->second) + "\";\r\n";
  }
  if (!script.empty()) response().Write(script);
}

Variant Common_Class::ReplaceImagesPath(const Variant& content, const Variant&) { return content; }

void Common_Class::DisDesignForm() {
  auto& visitor = session();
  if (request().Item("sFormType") == "POST") {
    const std::string user = SafeRequest("designUser").toText();
    const std::string digest = Md5::HexDigest(SafeRequest("designPass").toText());
    const std::string sql = CheckSQL("Select userType, PassWord from Designer Where UserName=" + host::QuoteSqlText(user));
    auto designer = std::make_shared<host::Recordset>();
    designer->Open(sql, SysConnection(), host::adOpenKeyset, host::adLockReadOnly);
    if (designer->EOF_()) {
      response().Write("<div>用户名有误</div>");
    } else if (designer->Field("PassWord").toText() != digest) {
      response().Write("<div>密码有误</div>");
    } else {
      visitor.Set("IsDesign", "yes");
      visitor.Set("userType", designer->Field("userType"));
    }
    designer->Close();
  }
  if (visitor.Get("IsDesign").toText() == "yes") return;
  response().Write(DesignerLoginForm(RegistrationAddress(server())));
  response().End();
}

}  // namespace zefra
