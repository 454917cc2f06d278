/*
 * Supplies the hostile values that input tests send into each field, and the checks applied to
 * each answer. BadValues lists named byte strings and flags the ones the server should not read as
 * text. FormBodyWith builds a CP936 urlencoded body in which one field carries such bytes
 * unchanged. ExpectNothingLeaks decodes the answer and searches it for either markup marker,
 * database driver wording, the site root, an off-site redirect or control bytes in the location.
 * LooksEscaped tests a stored value for raw markup characters.
 */
#include "tests/server/bad_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "host/text.h"
#include "server/http/request_decoding.h"

namespace zefra::testing {

// The markers are searched for verbatim in answers, so only a copy echoed with its markup intact
// matches; an escaped copy does not.
const char* const kScriptMarker = "<script>alert(7301)</script>";
const char* const kTagMarker = "<img src=x onerror=alert(7302)>";

std::vector<BadValue> BadValues(std::size_t longLength) {
  // The binary value is built with an explicit length of 10 so its embedded NUL byte stays inside
  // the string instead of ending it; entries without a third member keep isText true.
  return {
      {"over-long", std::string(longLength, 'x')},
      {"empty", ""},
      {"binary", std::string("\x01\x02\x7f\x00\x1b[0m\x0d\x0a", 10), false},
      {"invalid CP936", "\x81\x20\xff\xfe\x80", false},
      {"quotes", "it's \"quoted\" `back`"},
      {"statement", "1' OR '1'='1'; DROP TABLE Board; --"},
      {"union", "0 UNION SELECT PassWord FROM SysInfo"},
      {"script", kScriptMarker},
      {"attribute break", std::string("'\"></a>") + kTagMarker},
      {"path", "../../database/site.db"},
      {"windows path", "..\\..\\site.toml"},
      {"absolute path", "/etc/passwd"},
      {"negative", "-1"},
      {"huge number", "99999999999999999999999999"},
      {"exponent", "1e309"},
      {"past int", "2147483648"},
      {"chinese", text::ToCp936("中文'引号\"")},
  };
}

void ExpectNothingLeaks(const HttpProbeAnswer& answer, const std::string& siteRoot, const std::string& where) {
  // Answers arrive in CP936, so the body is decoded to UTF-8 before the UTF-8 markers and the site
  // path are searched for.
  const std::string body = text::FromCp936(answer.body);
  EXPECT_EQ(body.find(kScriptMarker), std::string::npos) << where;
  EXPECT_EQ(body.find(kTagMarker), std::string::npos) << where;
  // Lowercasing lets the driver phrases match whatever case the message uses, e.g. "SQLite" as
  // well as "sqlite".
  const std::string lower = ToLowerAscii(body);
  for (const char* inside : {"sqlite", "syntax error", "unrecognized token", "no such"}) {
    EXPECT_EQ(lower.find(inside), std::string::npos) << where << " shows \"" << inside << "\"";
  }
  EXPECT_EQ(body.find(siteRoot), std::string::npos) << where << " shows the site's path";
  // A redirect stays on this site: an address from its root (a refusal: the
  // error page), one beside the page, or the same page with a new query string.
  const std::string location = answer.header("location");
  if (answer.status == 302) {
    // A single leading slash is a path on this site; "//" or "/\" would be read by browsers as
    // naming another host, so both are refused.
    const bool fromRoot = location.starts_with("/") && !location.starts_with("//") && !location.starts_with("/\\");
    const bool besidePage = !location.empty() && std::isalnum(static_cast<unsigned char>(location[0])) &&
                            location.substr(0, location.find_first_of("/?")).find(':') == std::string::npos;
    EXPECT_TRUE(location.starts_with("?") || fromRoot || besidePage) << where << " sends to " << location;
  }
  // Checked for every status, not only 302: no byte of the location may be below 0x20, such as CR
  // or LF; an absent header is empty and passes.
  EXPECT_TRUE(std::none_of(location.begin(), location.end(), [](unsigned char c) { return c < 0x20; })) << where;
}

// Only these three characters are checked, so a single quote or '&' may still appear; an empty
// stored text counts as escaped.
bool LooksEscaped(const std::string& stored) { return stored.find_first_of("<>\"") == std::string::npos; }

std::string FormBodyWith(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& field,
                         const std::string& bytes) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    // The chosen field gets `bytes` exactly as given, already in wire form, while every other
    // value goes from UTF-8 to CP936 first; names are appended unencoded. A name listed twice gets
    // `bytes` each time, and a `field` absent from `fields` leaves the body with no bad value.
    body += name + "=" + server::PercentEncode(name == field ? bytes : text::ToCp936(value), false);
  }
  return body;
}

}  // namespace zefra::testing
