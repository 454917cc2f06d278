/*
 * Tests the UTF-8 text helpers: conversion to and from CP936, checked character by character
 * against the system iconv, and UTF-8 validation and repair. They also cover counting and cutting
 * by code point, ASCII-only case comparison and trimming, and file helpers for case-blind lookup
 * and whole-file replacement. Ill-formed input never throws: it becomes '?' on the way to CP936,
 * and the replacement character on the way back or when sanitizing.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/core/error.h"
#include "host/text.h"
#include "tests/support/test_host.h"

namespace text = zefra::text;

namespace {

// "中文" in CP936, as `printf '中文' | iconv -t CP936` writes it.
const std::string kChineseCp936 = "\xD6\xD0\xCE\xC4";
// UTF-8 bytes of the replacement character that ill-formed input turns into in FromCp936 and
// SanitizeUtf8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Cp936, ChineseTextRoundTrips) {
  EXPECT_EQ(text::ToCp936("中文"), kChineseCp936);
  EXPECT_EQ(text::FromCp936(kChineseCp936), "中文");

  const std::string mixed = "Hello, 中文！１　é€ <b>网站</b>";
  EXPECT_EQ(text::FromCp936(text::ToCp936(mixed)), mixed);
  // The full-width digit takes two bytes and the euro sign only one, so a mapped character need
  // not be two bytes wide.
  EXPECT_EQ(text::ToCp936("a１€"), "a\xA3\xB1\x80");
}

TEST(Cp936, LongTextOutgrowsTheFirstBuffer) {
  // Each repetition is 11 bytes of UTF-8: 6 for the two Chinese characters, 1 for 'a' and 4 for
  // the emoji. It becomes 6 bytes of CP936, since the emoji has no form and is written as '?'. So
  // 55,000 bytes go in and 30,000 come out.
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "中文a😀";
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += kChineseCp936 + "a?";
  const std::string cp936 = text::ToCp936(utf8);
  EXPECT_EQ(cp936, expected);
  // The '?' comes back as itself, so the round trip loses only the emoji.
  std::string back;
  for (int i = 0; i < 5000; ++i) back += "中文a?";
  EXPECT_EQ(text::FromCp936(cp936), back);
}

TEST(Cp936, EmptyAndAsciiPassUnchanged) {
  EXPECT_EQ(text::ToCp936(""), "");
  EXPECT_EQ(text::FromCp936(""), "");
  EXPECT_EQ(text::ToCp936("plain {ascii} \\ |"), "plain {ascii} \\ |");
  EXPECT_EQ(text::FromCp936("plain {ascii} \\ |"), "plain {ascii} \\ |");
}

TEST(Cp936, CharactersWithoutCp936FormBecomeQuestionMarks) {
  EXPECT_EQ(text::ToCp936("a😀b"), "a?b");
  // ¥ has no CP936 form and gives '?', while the character after it still converts.
  EXPECT_EQ(text::ToCp936("¥中"), "?" + std::string("\xD6\xD0"));
  // Bytes that are not UTF-8 cannot be written either.
  EXPECT_EQ(text::ToCp936("a\xFF" "b\xE4\xB8"), "a?b?");
  // A broken sequence gives one '?' for its valid prefix; the byte that broke it starts afresh.
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // In the overlong, surrogate and past-the-limit cases no byte extends a valid prefix, so each
  // byte gives its own '?'. In the tag-character case the first two four-byte sequences vanish and
  // the third gives '?', matching iconv. The last case checks that a bad byte deep inside long
  // ASCII runs still gives its '?' in place.
  const Case cases[] = {
      {"overlong slash", "\xC0\xAF中", "??\xD6\xD0"},
      {"encoded surrogate", "\xED\xA0\x80", "???"},
      {"stray continuation", "\x80" "a", "?a"},
      {"lead then ASCII", "\xE4" "a", "?a"},
      {"cut by a lead byte", "\xE4\xB8\xE4\xB8\xAD", "?\xD6\xD0"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"tag characters, left out as iconv does", "a\xF3\xA0\x80\x80" "b\xF3\xA0\x81\xBF" "c\xF3\xA0\x82\x80", "ab" "c?"},
      {"among long ASCII runs", "0123456789abcdef中0123456\xFF" "789abcdefgh", "0123456789abcdef\xD6\xD0" "0123456?789abcdefgh"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ToCp936(c.input), c.expected) << c.what;
}

// Every character of the Basic Multilingual Plane becomes what iconv makes of it.
TEST(Cp936, EveryCharacterConvertsAsIconvDoes) {
  // Compares against the system's own CP936 converter for every character from 0x80 to 0xFFFF.
  const iconv_t cd = iconv_open("CP936", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mapped = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    // Surrogates are skipped because they have no UTF-8 form; AppendUtf8 gives the replacement
    // character for them instead, as tested below.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    text::AppendUtf8(utf8, cp);
    char out[8];
    char* in = utf8.data();
    std::size_t inLeft = utf8.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    // Resetting the converter's state before each character keeps one failed conversion from
    // affecting the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool converts = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    // A character that iconv refuses must come out as '?'.
    const std::string expected = converts ? std::string(out, outPtr) : "?";
    mapped += converts ? 1 : 0;
    // The '<' and '>' around the character make a conversion that swallows or adds neighbouring
    // bytes fail too.
    ASSERT_EQ(text::ToCp936("<" + utf8 + ">"), "<" + expected + ">") << "U+" << std::hex << static_cast<int>(cp);
    // IsDoubleByte must agree exactly: true only for characters that iconv writes as two bytes.
    ASSERT_EQ(text::IsDoubleByte(cp), converts && expected.size() == 2) << "U+" << std::hex << static_cast<int>(cp);
  }
  iconv_close(cd);
  EXPECT_GT(mapped, 20000);  // the GBK repertoire, not a table left empty
}

TEST(Cp936, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // After any bad byte, decoding resumes at once, so the valid text that follows converts
  // unchanged.
  const std::vector<Case> cases = {
      {"\xFF", kReplacement},
      {"a\xD6", "a" + kReplacement},                          // lead byte cut off at the end
      {"\x81 x", kReplacement + " x"},                        // the ASCII byte after a stray lead byte survives
      {"\xFF" + kChineseCp936, kReplacement + "中文"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::FromCp936(c.input), c.expected) << c.input;
}

TEST(Cp936, ConvertersAreSafeOnManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&failures, t] {
      // Four threads run 2000 round trips each, and each thread counts into its own slot; any
      // interference between concurrent conversions would show as a mismatched round trip.
      for (int i = 0; i < 2000; ++i) {
        if (text::FromCp936(text::ToCp936("线程中文" + std::to_string(i))) != "线程中文" + std::to_string(i)) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(Utf8, ValidityAndSanitizing) {
  struct Case {
    std::string input;
    bool valid;
    std::string sanitized;
  };
  // An overlong form, a surrogate and a sequence past U+10FFFF give one replacement per byte. A
  // replacement character already present is valid and kept.
  const std::vector<Case> cases = {
      {"", true, ""},
      {"abc 中文 😀", true, "abc 中文 😀"},
      {kReplacement, true, kReplacement},
      {"a\xFF" "b", false, "a" + kReplacement + "b"},
      {"\xC0\xAF", false, kReplacement + kReplacement},           // overlong "/"
      {"\xED\xA0\x80", false, kReplacement + kReplacement + kReplacement},  // surrogate
      {"\xF4\x90\x80\x80", false, kReplacement + kReplacement + kReplacement + kReplacement},  // past U+10FFFF
      {"a\xE4\xB8" "b", false, "a" + kReplacement + "b"},        // cut sequence replaced as a whole
      {"\xE4\xB8", false, kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::IsValidUtf8(c.input), c.valid) << c.input;
    EXPECT_EQ(text::SanitizeUtf8(c.input), c.sanitized) << c.input;
  }
}

TEST(Utf8, CodePointsDecodeAndEncode) {
  for (const char32_t cp : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600'}) {
    std::string encoded;
    text::AppendUtf8(encoded, cp);
    std::size_t pos = 0;
    // NextCodePoint decodes at pos and moves pos past the sequence. At the end it returns 0 and
    // leaves pos where it is.
    EXPECT_EQ(text::NextCodePoint(encoded, pos), cp);
    EXPECT_EQ(pos, encoded.size());
    EXPECT_EQ(text::NextCodePoint(encoded, pos), 0U);
    EXPECT_EQ(pos, encoded.size());
  }
  std::string surrogate;
  // A surrogate cannot be encoded, so the replacement character is appended in its place.
  text::AppendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, kReplacement);
}

TEST(Characters, LengthCountsCodePoints) {
  struct Case {
    std::string input;
    std::size_t length;
  };
  // A stray byte counts as one character and so does a cut sequence, so 'a' followed by a cut
  // two-byte prefix has length 2.
  const std::vector<Case> cases = {
      {"", 0}, {"abc", 3}, {"中文ab", 4}, {"a😀b", 3}, {"Ｈｉ！", 3}, {"\xFF", 1}, {"a\xE4\xB8", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(text::Length(c.input), c.length) << c.input;
}

TEST(Characters, CutsCountCodePoints) {
  const std::string s = "中文字符abc";
  // Mid's start is a zero-based character index and its length is optional. In "中文字符abc", index 1
  // is 文, so two characters give "文字", and a start at or past the 7-character length gives empty
  // text.
  EXPECT_EQ(text::Mid(s, 1, 2), "文字");
  EXPECT_EQ(text::Mid(s, 3), "符abc");
  EXPECT_EQ(text::Mid(s, 3, 2), "符a");
  EXPECT_EQ(text::Mid(s, 7, 5), "");
  EXPECT_EQ(text::Mid(s, 100), "");
  // Left and Right give the whole string for a count past the length, and empty text for 0.
  EXPECT_EQ(text::Left(s, 2), "中文");
  EXPECT_EQ(text::Left(s, 0), "");
  EXPECT_EQ(text::Left(s, 100), s);
  EXPECT_EQ(text::Right(s, 3), "abc");
  EXPECT_EQ(text::Right(s, 5), "字符abc");
  EXPECT_EQ(text::Right(s, 0), "");
  EXPECT_EQ(text::Right(s, 100), s);
}

TEST(Characters, CutsNeverSplitASequence) {
  // A four-byte emoji is one character, so a cut of one takes all four bytes.
  EXPECT_EQ(text::Left("😀x", 1), "😀");
  EXPECT_EQ(text::Right("x😀", 1), "😀");
  // A cut two-byte prefix counts as one character and is returned whole.
  EXPECT_EQ(text::Mid("a\xE4\xB8" "b", 1, 1), "\xE4\xB8");
  EXPECT_EQ(text::Mid("a\xE4\xB8" "b", 2), "b");
}

TEST(Characters, DoubleByteInCp936) {
  struct Case {
    char32_t cp;
    bool doubleByte;
  };
  // Double-byte means written as two bytes in CP936. é is two bytes there, while the euro sign
  // takes one; NUL, ASCII, characters with no form, a surrogate and values past the code-point
  // range are not double-byte.
  const std::vector<Case> cases = {
      {U'A', false},         {U'~', false},        {0, false},
      {U'中', true},         {U'文', true},        {U'，', true},   // full-width comma
      {U'１', true},         {U'\u3000', true},    {U'é', true},   // pinyin letter in GBK
      {U'€', false},         // one byte (0x80) in CP936
      {U'¥', false},         // no CP936 form
      {U'\U0001F600', false},  // emoji: no CP936 form
      {0xD800, false},       {0x110000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::IsDoubleByte(c.cp), c.doubleByte) << static_cast<unsigned>(c.cp);
}

TEST(LetterCase, ComparisonsIgnoreAsciiCaseOnly) {
  // These compare with only A–Z folded, and a prefix or suffix longer than the text never matches.
  EXPECT_TRUE(zefra::EqualsNoCase("NewsInfo", "newsINFO"));
  EXPECT_FALSE(zefra::EqualsNoCase("NewsInfo", "NewsInf"));
  EXPECT_FALSE(zefra::EqualsNoCase("É", "é"));  // other letters compare exactly
  EXPECT_TRUE(zefra::StartsWithNoCase("SQLite:/x.db", "sqlite:"));
  EXPECT_FALSE(zefra::StartsWithNoCase("sq", "sqlite:"));
  EXPECT_TRUE(zefra::EndsWithNoCase("a.ASPX", ".aspx"));
  EXPECT_FALSE(zefra::EndsWithNoCase("aspx", ".aspx"));
  EXPECT_EQ(zefra::ToLowerAscii("AbC-中"), "abc-中");
}

TEST(Trimming, SpacesOnlyOrAllBlanks) {
  // Trim removes only spaces, so the tab before the trailing space stays. TrimWhitespace also
  // removes tabs, line breaks, form feeds and vertical tabs.
  EXPECT_EQ(zefra::Trim("  a b \t "), "a b \t");
  EXPECT_EQ(zefra::Trim("   "), "");
  EXPECT_EQ(text::TrimWhitespace(" \t\r\n a b\f\v "), "a b");
  EXPECT_EQ(text::TrimWhitespace("\n\n"), "");
}

// Reads the file's bytes whole, with no newline translation.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Files, CaseBlindLookupPrefersTheExactName) {
  zefra::testing::TempDir dir;
  // At first only the upper-case name exists, so a lower-case query finds it; once a file with the
  // exact name is added, that file wins.
  std::ofstream(dir.path() / "Pack.ZIP") << "a";
  const std::string folder = dir.path().string();
  EXPECT_EQ(text::FindNoCase(folder, "pack.zip"), (dir.path() / "Pack.ZIP").string());
  std::ofstream(dir.path() / "pack.zip") << "b";
  EXPECT_EQ(text::FindNoCase(folder, "pack.zip"), (dir.path() / "pack.zip").string());
  EXPECT_FALSE(text::FindNoCase(folder, "other.zip").has_value());
  // A folder that does not exist gives no result rather than an error.
  EXPECT_FALSE(text::FindNoCase((dir.path() / "missing").string(), "pack.zip").has_value());
}

// A large folder's listing is kept between lookups; every change of the folder is seen.
TEST(Files, CaseBlindLookupInALargeFolderSeesEachChange) {
  namespace fs = std::filesystem;
  zefra::testing::TempDir dir;
  // 100 files make this a large folder.
  for (int i = 0; i < 100; ++i) std::ofstream(dir.path() / ("Page_" + std::to_string(i) + ".HTML")) << i;
  const std::string folder = dir.path().string();
  // settled dates the folder's modification time back by the given hours. Each call uses a
  // different age, so after every change the folder's time differs from the time seen at the
  // previous lookup.
  const auto settled = [&](int hoursAgo) {
    fs::last_write_time(dir.path(), fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
  };
  settled(3);
  EXPECT_EQ(text::FindNoCase(folder, "page_7.html"), (dir.path() / "Page_7.HTML").string());
  EXPECT_FALSE(text::FindNoCase(folder, "late.html").has_value());
  EXPECT_EQ(text::FindNoCase(folder, "PAGE_99.html"), (dir.path() / "Page_99.HTML").string());

  std::ofstream(dir.path() / "Late.Html") << "x";
  EXPECT_EQ(text::FindNoCase(folder, "late.html"), (dir.path() / "Late.Html").string()) << "changed just now";
  settled(2);
  EXPECT_EQ(text::FindNoCase(folder, "late.html"), (dir.path() / "Late.Html").string()) << "changed since listed";
  fs::remove(dir.path() / "Late.Html");
  settled(1);
  EXPECT_FALSE(text::FindNoCase(folder, "late.html").has_value()) << "removed since listed";
}

TEST(Files, ReplacementIsWholeAndLeavesNoTemporaryFile) {
  zefra::testing::TempDir dir;
  const auto file = dir.path() / "page.html";
  // The first call creates the file, and the reader is opened on it before the second call
  // replaces it.
  text::ReplaceFile(file.string(), "old");
  std::ifstream reader(file, std::ios::binary);  // opened before the replacement
  text::ReplaceFile(file.string(), "new text");
  EXPECT_EQ(ReadAll(file), "new text");
  // Replaced by a new file, not written over: a reader of the old one still reads it whole.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), "old");
  // Made with the permissions any new file of this process gets.
  const auto made = dir.path() / "made.txt";
  // A file made the ordinary way gives the permissions to compare against. It is removed again so
  // that the listing below holds only page.html.
  std::ofstream(made) << "x";
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::status(made).permissions());
  std::filesystem::remove(made);

  try {
    // The third argument is the name shown in the error message instead of the real path.
    text::ReplaceFile((dir.path() / "no-folder" / "x.html").string(), "x", "/no-folder/x.html");
    FAIL() << "no error";
  } catch (const zefra::Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write /no-folder/x.html");
  }
  // After the failed write, no temporary file is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"page.html"});

  // Two calls for the same file give different names, both in the file's folder and starting with
  // a dot, the file name and the tag.
  const std::string a = text::TemporaryPathBeside(file.string(), "part");
  const std::string b = text::TemporaryPathBeside(file.string(), "part");
  EXPECT_NE(a, b);
  EXPECT_EQ(std::filesystem::path(a).parent_path(), dir.path());
  EXPECT_EQ(std::filesystem::path(a).filename().string().rfind(".page.html.part-", 0), 0u);
}

TEST(Pieces, SplitKeepsEmptyPiecesAndDigitsAreAsciiOnly) {
  // Every separator splits, so adjacent and trailing separators give empty pieces, and empty text
  // gives one empty piece.
  EXPECT_EQ(text::SplitAt("a,,b", ','), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(text::SplitAt("", ','), (std::vector<std::string_view>{""}));
  EXPECT_EQ(text::SplitAt("a|", '|'), (std::vector<std::string_view>{"a", ""}));
  const struct {
    const char* text;
    bool digits;
  } cases[] = {{"", false}, {"0", true}, {"0123456789", true}, {"12a", false},
               {"-1", false}, {" 1", false}, {"\xd9\xa1", false}, {"1.5", false}};
  // Only ASCII 0–9 count, so empty text, a sign, a space, a decimal point and non-ASCII bytes all
  // fail.
  for (const auto& c : cases) EXPECT_EQ(text::IsDigits(c.text), c.digits) << c.text;
}

}  // namespace
