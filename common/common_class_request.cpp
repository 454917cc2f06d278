// Request values in a quote-free form, user name, password and e-mail checks,
// display widths and URL encoding of Chinese text.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/common_class.h"
#include "host/log.h"
#include "host/regex.h"
#include "host/text.h"

namespace zefra {
namespace {

// Letters are compared after lower-casing, so capitals pass as well; digits are tested apart from
// this list.
constexpr std::string_view kEmailCharacters = "abcdefghijklmnopqrstuvwxyz_-.";

// A user or domain part passes only when it is non-empty, neither starts nor ends with a dot, and
// every character is a digit or, once lower-cased, one of the listed characters.
bool ValidEmailPart(std::string_view part) {
  if (part.empty() || part.front() == '.' || part.back() == '.') return false;
  for (char c : part) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::isdigit(static_cast<unsigned char>(c)) && kEmailCharacters.find(lower) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool ValidEmail(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view user = email.substr(0, at);
  const std::string_view domain = email.substr(at + 1);
  if (!ValidEmailPart(user) || !ValidEmailPart(domain)) return false;
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Counts the characters after the domain's last dot. For "x.info" that is 6 - 1 - 1 = 4, which
  // passes; "b.c" gives 1 and fails.
  const std::size_t lastLabel = domain.size() - dot - 1;
  if (lastLabel < 2 || lastLabel > 4) return false;
  // A double dot inside a part is caught only here, because ValidEmailPart tests just the ends of
  // a part.
  return email.find("..") == std::string_view::npos;
}

// Calls `visit(codePoint, utf8OfIt)` for each character of the text.
template <class F>
void ForEachCharacter(std::string_view text, F&& visit) {
  // NextCodePoint moves pos past one character, so the slice from start to pos holds that
  // character's UTF-8 bytes.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::NextCodePoint(text, pos);
    visit(cp, text.substr(start, pos - start));
  }
}

const CommonClassMembers kRequestMembers([](DispatchBuilder<Common_Class>& b) {
  b.method("FromRequest", &Common_Class::FromRequest)
      .method("SafeRequest", &Common_Class::SafeRequest)
      .method("IntRequest", &Common_Class::IntRequest)
      .method("CodeToHTML", &Common_Class::CodeToHTML)
      .method("CheckUserNameExt", &Common_Class::CheckUserNameExt)
      .method("CheckPassWord", &Common_Class::CheckPassWord)
      .method("IsValidEmail", &Common_Class::IsValidEmail)
      .method("CLen", &Common_Class::CLen)
      .method("CheckStrinAsc", &Common_Class::CheckStrinAsc)
      .method("URLEncoding", &Common_Class::URLEncoding)
      .method("RegExpCommon", &Common_Class::RegExpCommon);
});

}  // namespace

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. For example, "a'b" with "'" to "''" gives "a''b". An empty `from` returns the text
// unchanged rather than looping.
std::string Common_Class::ReplaceText(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

Variant Common_Class::FromRequest(const Variant& CheckStr) {
  std::string value = request().Item(CheckStr.toText());
  // Apostrophes are replaced first, with whatever form_.apostrophe holds; quotes and angle
  // brackets then become entities. '&' itself is never escaped here.
  value = ReplaceText(std::move(value), "'", form_.apostrophe);
  value = ReplaceText(std::move(value), "\"", "&quot;");
  value = ReplaceText(std::move(value), "<", "&lt;");
  return ReplaceText(std::move(value), ">", "&gt;");
}

Variant Common_Class::SafeRequest(const Variant& CheckStr) {
  Variant value = FromRequest(CheckStr);
  // The apostrophe can only survive FromRequest when form_.apostrophe keeps one, so this check
  // depends on that setting.
  if (form_.safeRequestEndsOnApostrophe && value.text().find('\'') != std::string::npos) {
    host::Log(host::LogLevel::kInfo, "request field " + CheckStr.toText() + " holds an apostrophe: response ended");
    response().End();
  }
  return value;
}

// A blank or missing field gives 0, and a non-number goes to CommonErr with the form's refusal
// text. Numbers are floored: "3.7" gives 3 and "-3.2" gives -4. Within 9.2e18 of zero the result
// is a 64-bit integer; beyond that it stays a double, where the cast would overflow.
Variant Common_Class::IntRequest(const Variant& CheckStr) {
  const std::string value = Trim(request().Item(CheckStr.toText()));
  if (value.empty()) return 0;
  const auto number = ParseNumber(value);
  if (!number) CommonErr(std::string(form_.intRequestRefusal), 0);
  const double whole = std::floor(*number);
  if (std::fabs(whole) < 9.2e18) return static_cast<std::int64_t>(whole);
  return whole;
}

Variant Common_Class::CodeToHTML(const Variant& str) {
  // "&amp;" is decoded last, so "&amp;lt;" becomes the literal "&lt;" and not "<".
  std::string value = ReplaceText(str.toText(), "&quot;", "\"");
  value = ReplaceText(std::move(value), "&lt;", "<");
  value = ReplaceText(std::move(value), "&gt;", ">");
  return ReplaceText(std::move(value), "&amp;", "&");
}

Variant Common_Class::CheckUserNameExt(const Variant& CheckStr) {
  const std::string name = CheckStr.toText();
  const std::size_t length = text::Length(name);
  if (length < 3 || length > 20) CommonErr("用户名必须为3-20个字符", 0);
  // The pattern matches any character other than ASCII letters, digits and '-', so "ab_c" is
  // refused.
  if (RegExpCommon("[^A-Za-z0-9-]", name).toBool()) CommonErr("用户名格式有误", 0);
  return CheckStr;
}

Variant Common_Class::CheckPassWord(const Variant& CheckStr) {
  const std::size_t length = text::Length(CheckStr.toText());
  if (length < 3 || length > 50) CommonErr("密码必须为3-50个字符", 0);
  return CheckStr;
}

Variant Common_Class::IsValidEmail(const Variant& email) { return ValidEmail(email.toText()); }

// A character that is double-byte in CP936 counts 2 and any other counts 1, so "ab中" gives 4.
Variant Common_Class::CLen(const Variant& HzStr) {
  std::int64_t width = 0;
  ForEachCharacter(HzStr.toText(), [&](char32_t cp, std::string_view) { width += text::IsDoubleByte(cp) ? 2 : 1; });
  return width;
}

// Empty text answers false. Otherwise the result is true only when no character is double-byte.
Variant Common_Class::CheckStrinAsc(const Variant& str) {
  const std::string value = str.toText();
  if (value.empty()) return false;
  bool singleByte = true;
  ForEachCharacter(value, [&](char32_t cp, std::string_view) { singleByte = singleByte && !text::IsDoubleByte(cp); });
  return singleByte;
}

// Writes '%' and the high byte, then '%' and the low byte, in upper-case hex without zero padding.
// Code 0xD6D0 gives "%D6%D0" because 0xD600 / 255 = 214 = 0xD6; a low byte of 0x05 gives "%5".
std::string Common_Class::PercentCode(unsigned code) {
  // The high part is divided by 255, not 256; for every CP936 lead byte the two agree.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%%%X%%%X", (code & 0xFF00u) / 255u, code & 0xFFu);
  return buffer;
}

Variant Common_Class::URLEncoding(const Variant& vstrIn) {
  std::string out;
  ForEachCharacter(vstrIn.toText(), [&](char32_t cp, std::string_view utf8) {
    // Characters that are not double-byte are copied as their UTF-8 bytes, unescaped. Double-byte
    // ones become their two CP936 bytes, packed high-first into one code for PercentCode.
    if (!text::IsDoubleByte(cp)) {
      out += utf8;
      return;
    }
    const std::string bytes = text::ToCp936(utf8);
    out += PercentCode(static_cast<unsigned>(static_cast<unsigned char>(bytes[0])) << 8 |
                       static_cast<unsigned char>(bytes[1]));
  });
  // Spaces become '+' only after encoding; percent codes never contain a space, so nothing else is
  // touched.
  return ReplaceText(std::move(out), " ", "+");
}

Variant Common_Class::RegExpCommon(const Variant& patrn, const Variant& strng) {
  return host::Regex::Get(patrn.toText())->Test(strng.toText());
}

}  // namespace zefra
