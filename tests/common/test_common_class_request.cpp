/*
 * Checks Common_Class's request and text helpers on a test host page. It covers HTML-encoded
 * request values, whole-number parsing, name, password and email checks, CP936 width, URL encoding
 * and regular expressions. A refused value shows as an ended response that redirects to the error
 * page, with the message in its info parameter. Refusal gives each check a fresh TestHost and
 * Common_Class, so one refusal cannot end the page for the next value. The last test runs URL
 * encoding through the command-line program and reads its JSON result.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/common_class.h"
#include "host/core/error.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

using namespace zefra;
using zefra::testing::TestHost;

namespace {

struct RequestTest : ::testing::Test {
  TestHost page;
  Common_Class common;

  // Empty when no redirect was set, so it compares directly with an expected URL.
  std::string redirect() { return page.response().redirect().value_or(""); }
};

// Runs one refusing or passing check on a fresh page; returns the redirect, or "" when it passed.
template <class F>
std::string Refusal(F&& check) {
  TestHost page;
  Common_Class common;
  page.run([&] { check(common); });
  // An ended page without a redirect reads "(ended)". That matches neither "" nor an error URL, so
  // a stop of any other kind still fails the test.
  return page.response().ended() ? page.response().redirect().value_or("(ended)") : "";
}

}  // namespace

TEST_F(RequestTest, SafeRequestEncodesQuotesAndBracketsOnly) {
  // Both quotes and both angle brackets are encoded, while & is kept as it is.
  page.request().addForm("t", "a\"b'c<d>e&f");
  const std::string encoded = "a&quot;b&#x27;c&lt;d&gt;e&f";
  EXPECT_EQ(common.FromRequest("t").toText(), encoded);
  // SafeRequest asks for "T" where the form has "t", so the lookup ignores letter case.
  EXPECT_EQ(common.SafeRequest("T").toText(), encoded);
  // CodeToHTML restores &quot;, &lt; and &gt; but not &#x27;, so the single quote stays encoded.
  EXPECT_EQ(common.CodeToHTML(encoded).toText(), "a\"b&#x27;c<d>e&f");
  EXPECT_EQ(common.SafeRequest("missing").toText(), "");
}

TEST_F(RequestTest, CodeToHtmlDecodesInOrder) {
  // &amp; decodes to & without its result being decoded again, so "&amp;lt;" ends as "&lt;", not
  // "<". The decimal &#39; is left as is.
  EXPECT_EQ(common.CodeToHTML("&amp;lt; &amp;quot; &lt;&gt;&quot;&#39;").toText(), "&lt; &quot; <>\"&#39;");
  EXPECT_EQ(common.CodeToHTML(Variant::Null()).toText(), "");
}

TEST(IntRequest, WholeNumbersRoundedDownOrRefused) {
  // Fractions round toward minus infinity, so -3.2 gives -4. Blank text gives 0, outer spaces are
  // ignored, a leading + is allowed and 1e3 gives 1000.
  struct Case {
    const char* value;
    std::int64_t expected;
  } cases[] = {{"", 0}, {"   ", 0}, {"42", 42}, {" 12 ", 12}, {"3.7", 3}, {"-3.2", -4}, {"+5", 5}, {"1e3", 1000}};
  for (const auto& c : cases) {
    TestHost page;
    page.request().addQuery("id", c.value);
    Common_Class common;
    Variant v = common.IntRequest("id");
    // The result is an Integer variant even for blank input.
    EXPECT_EQ(v.type(), Variant::Type::Integer) << c.value;
    EXPECT_EQ(v.toInteger(), c.expected) << c.value;
  }
  TestHost page;
  Common_Class common;
  EXPECT_EQ(common.IntRequest("absent").toInteger(), 0);

  // Each of these is refused: letters after digits, a separator, hex notation, an exponent too
  // large to hold and a lone sign. The query goes in through the current context because the page
  // inside Refusal is not in scope here.
  for (const char* bad : {"12abc", "1;2", "0x1F", "1e999", "- "}) {
    std::string refused = Refusal([&](Common_Class& c) {
      host::CurrentContext().request->addQuery("id", bad);
      c.IntRequest("id");
    });
    EXPECT_EQ(refused, "/Err.asp?info=传递的参数中有非法字符") << bad;
  }
}

TEST(CheckUserNameAndPassword, LengthsInCharactersAndTheNameAlphabet) {
  // Length counts characters: the three-character, nine-byte name passes the 3-20 rule and is
  // refused only by the alphabet. That alphabet admits letters, digits and hyphens but not the
  // underscore.
  const std::string lengthMessage = "/Err.asp?info=用户名必须为3-20个字符";
  const std::string formatMessage = "/Err.asp?info=用户名格式有误";
  struct Case {
    std::string name;
    std::string refusal;
  } names[] = {
      {"ab", lengthMessage},
      {std::string(21, 'a'), lengthMessage},
      {"a_b", formatMessage},
      {"张三丰", formatMessage},  // three characters, nine bytes
      {"abc", ""},
      {"Li-9", ""},
      {std::string(20, 'z'), ""},
  };
  for (const auto& c : names) {
    Variant passed;
    EXPECT_EQ(Refusal([&](Common_Class& common) { passed = common.CheckUserNameExt(c.name); }), c.refusal) << c.name;
    if (c.refusal.empty()) {
      // A name that passes is returned unchanged.
      EXPECT_EQ(passed.toText(), c.name);
    }
  }

  const std::string passwordMessage = "/Err.asp?info=密码必须为3-50个字符";
  // Password length also counts characters, 3 to 50 inclusive, and any character is allowed, so a
  // three-character Chinese password passes.
  struct Password {
    std::string text;
    bool refused;
  } passwords[] = {
      {"ab", true}, {std::string(51, 'p'), true}, {"abc", false}, {std::string(50, 'p'), false}, {"密码好", false},
  };
  for (const auto& c : passwords) {
    Variant passed;
    EXPECT_EQ(Refusal([&](Common_Class& common) { passed = common.CheckPassWord(c.text); }),
              c.refused ? passwordMessage : "")
        << c.text;
    if (!c.refused) {
      EXPECT_EQ(passed.toText(), c.text);
    }
  }
}

TEST_F(RequestTest, IsValidEmail) {
  // Letters in the last label may be upper case, and a four-letter label is accepted.
  for (const char* good : {"a@b.cn", "Li.Wei_1@mail.example.com", "x-y@z.info", "a@b.COM"}) {
    EXPECT_TRUE(common.IsValidEmail(good).toBool()) << good;
  }
  for (const char* bad : {"a@b.c", "a@b.museum", "a@b..cn", "a..b@c.cn", ".a@b.cn", "a.@b.cn", "a@.b.cn", "a@b.cn.",
                          "a@bcn", "a@b@c.cn", "ab.cn", "@b.cn", "a@", "a b@c.cn", "张@b.cn", ""}) {
    EXPECT_FALSE(common.IsValidEmail(bad).toBool()) << bad;
  }
}

TEST_F(RequestTest, DisplayWidthAndSingleByteText) {
  // CLen counts two for each CP936 double-byte character and one otherwise: "中文ab" gives 2+2+1+1 =
  // 6.
  EXPECT_EQ(common.CLen("中文ab").toInteger(), 6);
  EXPECT_EQ(common.CLen("ａ").toInteger(), 2);  // full-width letter
  EXPECT_EQ(common.CLen("é").toInteger(), 2);  // pinyin letters are double-byte in CP936
  EXPECT_EQ(common.CLen("").toInteger(), 0);

  // True only for non-empty text made wholly of single-byte characters; empty text and Null both
  // give false.
  EXPECT_TRUE(common.CheckStrinAsc("abc 123!").toBool());
  EXPECT_FALSE(common.CheckStrinAsc("abc中").toBool());
  EXPECT_FALSE(common.CheckStrinAsc("").toBool());
  EXPECT_FALSE(common.CheckStrinAsc(Variant::Null()).toBool());
}

TEST_F(RequestTest, UrlEncodingWritesCp936CodesOfDoubleByteCharacters) {
  // 啊 is B0A1 in CP936, the space becomes +, and the ASCII letter stays.
  EXPECT_EQ(common.URLEncoding("啊 b").toText(), "%B0%A1+b");
  // The URL-reserved = & ? pass through unchanged in this text.
  EXPECT_EQ(common.URLEncoding("a=1&b=?中").toText(), "a=1&b=?%D6%D0");
  EXPECT_EQ(common.URLEncoding("").toText(), "");
  // Each part is written in hex without zero padding, so the low byte 0x0A of 0xB00A comes out as
  // %A.
  EXPECT_EQ(Common_Class::PercentCode(0xB00A), "%B0%A");
  EXPECT_EQ(Common_Class::PercentCode(0x8140), "%81%40");
  // 0xFF01 is 65281; its lead part is 65281 / 255 = 256 = 0x100 and its low byte is 1, giving
  // %100%1. For 0x8140 = 33088, the lead part is 33088 / 255 = 129 = 0x81.
  EXPECT_EQ(Common_Class::PercentCode(0xFF01), "%100%1");  // divided by 255: only a 0xFF lead byte differs
}

TEST_F(RequestTest, RegExpCommonIsCaseSensitive) {
  // A match anywhere in the text gives true; here "_" falls outside the class.
  EXPECT_TRUE(common.RegExpCommon("[^A-Za-z0-9-]", "ab_c").toBool());
  EXPECT_FALSE(common.RegExpCommon("[^A-Za-z0-9-]", "ab-C9").toBool());
  // Matching is case-sensitive, so "B" misses "abc".
  EXPECT_FALSE(common.RegExpCommon("B", "abc").toBool());
  // "." matches one whole character, so "^中.$" matches a two-character Chinese text.
  EXPECT_TRUE(common.RegExpCommon("^中.$", "中文").toBool());
  // A malformed pattern throws Error rather than returning false.
  EXPECT_THROW(common.RegExpCommon("(", "x"), Error);
}

TEST(ZefraCallRequest, UrlEncodingFromTheCommandLine) {
  // The call subcommand takes the component name, the method and an argument, and prints JSON with
  // the return value under "result".
  auto r = zefra::testing::RunCommand(
      {zefra::testing::ZefraProgram(), "call", "zefraDll.Common_Class", "URLEncoding", "啊 b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["result"], "%B0%A1+b");
}
