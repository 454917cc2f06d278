/*
 * Tests the cached Regex wrapper. Get compiles a pattern once for each pattern and options and
 * hands back a shared compiled object, whose Find, FindAll, Test and Replace work in byte offsets
 * over UTF-8 text. The cases fix the expected behaviour: group numbering, empty matches that step
 * over whole characters, dollar escapes in replacements, case folding beyond ASCII, anchors with
 * and without multiline, and script-style escapes. They also cover rejection of bad patterns,
 * tolerance of ill-formed subjects, an error in place of runaway backtracking, and use from
 * several threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/core/error.h"
#include "host/regex.h"

using zefra::host::Regex;

namespace {

// Designated initialisers set one option each and leave the rest at their defaults, so kMultiline
// alone does not fold case.
constexpr Regex::Options kIgnoreCase{.ignoreCase = true};
constexpr Regex::Options kMultiline{.multiline = true};

// Copies out each match's whole text so that FindAll results compare as plain strings.
std::vector<std::string> Values(const std::vector<Regex::Match>& matches) {
  std::vector<std::string> values;
  for (const auto& match : matches) values.emplace_back(match.value());
  return values;
}

TEST(Regex, FindReportsGroupsAndByteOffsets) {
  Regex::Match match;
  // groups[0] holds the whole match and each parenthesised group follows in pattern order, so two
  // groups give three entries.
  ASSERT_TRUE(Regex::Get(R"((\d+)-(\d+))")->Find("电话 010-1234 转", match));
  EXPECT_EQ(match.position, 7U);  // "电话 " is 7 bytes
  EXPECT_EQ(match.length, 8U);
  ASSERT_EQ(match.groups.size(), 3U);
  EXPECT_EQ(match.groups[0], "010-1234");
  EXPECT_EQ(match.groups[1], "010");
  EXPECT_EQ(match.groups[2], "1234");

  // A group that took no part in the match is still present as an empty string, so group numbers
  // stay the same across alternatives.
  ASSERT_TRUE(Regex::Get("(a)|(b)")->Find("xb", match));
  ASSERT_EQ(match.groups.size(), 3U);
  EXPECT_EQ(match.groups[1], "");
  EXPECT_EQ(match.groups[2], "b");
}

TEST(Regex, FindStartsAtAByteOffset) {
  const auto digits = Regex::Get(R"(\d+)");
  Regex::Match match;
  // The third argument is a start offset in bytes: starting at 2 skips "12" and the space, giving
  // "34" at 3, while a start at the length 5 or beyond finds nothing instead of failing.
  ASSERT_TRUE(digits->Find("12 34", match, 2));
  EXPECT_EQ(match.position, 3U);
  EXPECT_EQ(match.value(), "34");
  EXPECT_FALSE(digits->Find("12 34", match, 5));
  EXPECT_FALSE(digits->Find("12 34", match, 99));
  EXPECT_FALSE(digits->Test("none"));
  EXPECT_TRUE(digits->Test("a1"));
}

TEST(Regex, FindAllGoesLeftToRight) {
  EXPECT_EQ(Values(Regex::Get(R"(\d+)")->FindAll("a1b22c333")), (std::vector<std::string>{"1", "22", "333"}));
  EXPECT_TRUE(Regex::Get(R"(\d+)")->FindAll("abc").empty());
  // Lazy groups stop at the first closing text, and the tag is found whatever its letter case.
  const auto tags = Regex::Get("{<zzjz(.*?)>(.*?)</zzjz>}", kIgnoreCase)
                        ->FindAll("x{<ZZJZ a=1>一</zzjz>}y{<zzjz b>二</ZZJZ>}");
  ASSERT_EQ(tags.size(), 2U);
  EXPECT_EQ(tags[0].groups[1], " a=1");
  EXPECT_EQ(tags[0].groups[2], "一");
  EXPECT_EQ(tags[1].value(), "{<zzjz b>二</ZZJZ>}");
}

TEST(Regex, EmptyMatchesMoveOnByOneCharacter) {
  // "abc" has an empty match before each letter and one at the end, so four matches at 0, 1, 2 and
  // 3. After each empty match the search steps on by one character, which is why "-" lands between
  // every pair.
  const auto matches = Regex::Get("x*")->FindAll("abc");
  ASSERT_EQ(matches.size(), 4U);
  for (std::size_t i = 0; i < matches.size(); ++i) EXPECT_EQ(matches[i].position, i);
  EXPECT_EQ(Regex::Get("x*")->Replace("abc", "-"), "-a-b-c-");
  // With multi-byte text the step is a whole UTF-8 character, not a byte: each Chinese character
  // is three bytes, yet "-" appears only around whole characters.
  EXPECT_EQ(Regex::Get("")->Replace("中文", "-"), "-中-文-");
  // The lazy a*? matches empty first, and the step then passes over each "a", which stays in the
  // output.
  EXPECT_EQ(Regex::Get("a*?")->Replace("aa", "-"), "-a-a-");
  EXPECT_EQ(Regex::Get("x*")->Replace("", "-"), "-");
}

TEST(Regex, ReplacementExpandsDollarEscapes) {
  struct Case {
    std::string pattern;
    std::string replacement;
    std::string expected;
  };
  const std::string subject = "a12b345c";
  // Every case runs against "a12b345c", whose digit runs "12" and "345" are what most of the
  // patterns match.
  const std::vector<Case> cases = {
      {R"((\d)(\d+))", "[$2$1]", "a[21]b[453]c"},
      {R"(\d+)", "<$&>", "a<12>b<345>c"},
      {R"(\d+)", "$$", "a$b$c"},
      {R"(\d+)", "$", "a$b$c"},
      {R"((\d)\d*)", "$2", "a$2b$2c"},     // no group 2: the text stays
      {R"((\d)\d*)", "$10", "a10b30c"},    // group 1 followed by "0"
      {R"((\d)\d*)", "$01", "a1b3c"},
      {R"(b)", "($`|$')", "a12(a12|345c)345c"},
      {R"(x(y)?|\d+)", "[$1]", "a[]b[]c"},  // an unset group expands to nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex::Get(c.pattern)->Replace(subject, c.replacement), c.expected) << c.pattern << " " << c.replacement;
  }
  std::string twelveGroups;
  for (int i = 1; i <= 12; ++i) twelveGroups += "(.)";
  // With twelve groups, "$12" and "$11" read as two-digit group numbers and pick "l" and "k".
  // Compare "$10" above, where only group 1 exists and the text becomes group 1 followed by a
  // literal "0".
  EXPECT_EQ(Regex::Get(twelveGroups)->Replace("abcdefghijkl", "$12$11$1"), "lka");
  // Only "{x}" is replaced, because the class excludes whitespace right after the brace, so "{ y}"
  // stays as written.
  EXPECT_EQ(Regex::Get(R"(\{([^ \t\r\n}]+)\})")->Replace("a{x}b{ y}", "<!-- Template Variable $1 undefined -->"),
            "a<!-- Template Variable x undefined -->b{ y}");
}

TEST(Regex, ReplaceFirstOnlyOrThroughACallback) {
  const auto digits = Regex::Get(R"(\d+)");
  EXPECT_EQ(digits->Replace("1 2 3", "#", false), "# 2 3");
  EXPECT_EQ(digits->Replace("1 22 333", [](const Regex::Match& m) { return std::to_string(m.length); }), "1 2 3");
  EXPECT_EQ(digits->Replace("1 22", [](const Regex::Match& m) { return "<" + std::string(m.value()) + ">"; }, false),
            "<1> 22");
  EXPECT_EQ(digits->Replace("none", "#"), "none");
}

TEST(Regex, IgnoreCase) {
  EXPECT_FALSE(Regex::Get("abc")->Test("xABCx"));
  EXPECT_TRUE(Regex::Get("abc", kIgnoreCase)->Test("xABCx"));
  // Case folding reaches beyond ASCII, so É and é compare equal under kIgnoreCase.
  EXPECT_TRUE(Regex::Get("café", kIgnoreCase)->Test("CAFÉ"));
  EXPECT_TRUE(Regex::Get("<!--\\s+BEGIN list\\s+-->", kIgnoreCase)->Test("<!--  begin list  -->"));
}

TEST(Regex, AnchorsAndLines) {
  struct Case {
    std::string pattern;
    Regex::Options options;
    std::string subject;
    bool matches;
  };
  // Without multiline, ^ and $ match only at the very start and end of the subject; with it they
  // also match at line breaks. Dot never matches \n, even in multiline, but it does match \r and a
  // whole multi-byte character.
  const std::vector<Case> cases = {
      {"^b", {}, "a\nb", false},
      {"^b", kMultiline, "a\nb", true},
      {"a$", {}, "a\nb", false},
      {"a$", kMultiline, "a\nb", true},
      {"a$", {}, "a\n", false},  // $ is the very end unless multiline
      {"a.b", {}, "a\nb", false},
      {"a.b", kMultiline, "a\nb", false},
      {"a.b", {}, "a\rb", true},
      {"a.b", {}, "a中b", true},
      {"^[\\s\\S.]*$", {}, "a\nb", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex::Get(c.pattern, c.options)->Test(c.subject), c.matches)
        << c.pattern << " multiline=" << c.options.multiline;
  }
}

TEST(Regex, ScriptHostSyntax) {
  EXPECT_EQ(Values(Regex::Get("[\\u4e00-\\u9fa5]+")->FindAll("ab中文cd网站")),
            (std::vector<std::string>{"中文", "网站"}));
  // A '{' that cannot start a repetition count is read literally, so template markers like
  // "{#...#}" need no escaping.
  EXPECT_TRUE(Regex::Get("{#页面内容(.*?)#}")->Test("x{#页面内容 id=1#}"));
  // The trailing '-' in the class is literal, so "user_name" falls outside the allowed set only
  // through its '_'.
  EXPECT_TRUE(Regex::Get("[^A-Za-z0-9-]")->Test("user_name"));
  EXPECT_FALSE(Regex::Get("[^A-Za-z0-9-]")->Test("user-name1"));
}

TEST(Regex, CacheReturnsTheSameCompiledPattern) {
  // The same pattern with the same options returns the same object, and other options return a
  // different one, so options are part of the cache key.
  const auto first = Regex::Get("ca(che)+");
  EXPECT_EQ(Regex::Get("ca(che)+"), first);
  EXPECT_NE(Regex::Get("ca(che)+", kIgnoreCase), first);
  EXPECT_EQ(Regex::Get("ca(che)+", kIgnoreCase), Regex::Get("ca(che)+", kIgnoreCase));
  EXPECT_EQ(first->pattern(), "ca(che)+");
}

TEST(Regex, BadPatternThrowsNamingIt) {
  // Each pattern is malformed in its own way: an unclosed group, a reversed range, stacked
  // quantifiers, and bytes that are not UTF-8. The thrown Error must quote the pattern.
  for (const std::string pattern : {"a(b", "[z-a]", "x**+", "bad\xFFutf8"}) {
    try {
      Regex::Get(pattern);
      ADD_FAILURE() << pattern << " compiled";
    } catch (const zefra::Error& error) {
      EXPECT_NE(std::string(error.what()).find(pattern), std::string::npos) << error.what();
    }
  }
}

TEST(Regex, InvalidUtf8SubjectDoesNotBreakMatching) {
  // Byte layout: 'a' at 0, a stray 0xFF at 1, "bb" at 2–3, a cut two-byte prefix at 4–5 and 'b' at
  // 6. Positions stay byte offsets into the raw text.
  const std::string subject = "a\xFF" "bb\xE4\xB8" "b";
  Regex::Match match;
  ASSERT_TRUE(Regex::Get("b+")->Find(subject, match));
  EXPECT_EQ(match.position, 2U);
  EXPECT_EQ(match.value(), "bb");
  // The cut prefix splits the b's into two runs.
  EXPECT_EQ(Regex::Get("b+")->FindAll(subject).size(), 2U);
  EXPECT_EQ(Regex::Get("x*")->FindAll(subject).size(), 7U);  // a, FF, b, b, E4 B8, b and the end
  EXPECT_EQ(Regex::Get("b")->Replace(subject, "c"), "a\xFF" "cc\xE4\xB8" "c");
}

TEST(Regex, CatastrophicBacktrackingFailsWithAnError) {
  // Forty 'a's can be split among the nested quantifiers in exponentially many ways before the
  // trailing '!' makes $ fail, so the test expects an Error rather than a hang.
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_THROW(Regex::Get("(a+)+$")->Test(subject), zefra::Error);
  // Built with the constructor instead of Get, so the same error must come from a Regex that is
  // not cached.
  EXPECT_THROW(Regex("(a|aa)+$", {}).Test(subject), zefra::Error);
}

TEST(Regex, DeepRepetitionOnLongTextStillMatches) {
  // A repetition of 200,000 steps must match all 200,001 bytes, without failing and without
  // tripping the backtracking error above.
  std::string subject(200000, 'a');
  subject += "b";
  Regex::Match match;
  ASSERT_TRUE(Regex::Get("(a|c)+b")->Find(subject, match));
  EXPECT_EQ(match.length, subject.size());
}

TEST(Regex, SharedAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // Each thread writes only its own slot of failures, so the counts need no lock, and every
    // thread gets the same cached pattern from Get.
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string number = std::to_string(i * 7 + static_cast<int>(t));
        const auto re = Regex::Get(R"((\d+)-(\w+))");
        // Swapping the groups gives "id x<n>:<n>" with a number unique to this thread and
        // iteration, so a result mixed with another thread's match would show as a failure.
        if (re->Replace("id " + number + "-x" + number, "$2:$1") != "id x" + number + ":" + number) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
