#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers of the whole engine: letter case, trimming, UTF-8 and CP936,
// and the file-name work that goes with them (case-blind lookup, temporary
// names, atomic replacement). All functions are free of shared state except
// TemporaryPathBeside's counter, which is atomic: any thread may call any of them.

namespace zefra {

// Letter case and blanks as the script host saw them. ASCII letters only: the
// host's own names are ASCII, and other text compares exactly. Defined here so
// that every library, the values layer included, has them without linking.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Spaces removed at both ends, as the host's Trim did (tabs and line breaks stay).
inline std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

}  // namespace zefra

namespace zefra::text {

// Blanks, tabs, line breaks, form feeds and vertical tabs removed at both ends.
std::string_view TrimWhitespace(std::string_view s);

// Bytes as hexadecimal digits, two a byte, lower case.
std::string Hex(std::string_view bytes);
// A digest of `bytes` (BLAKE2b, 16 bytes) as 32 hexadecimal digits: the same bytes give the same text on any
// machine and version, so it may be stored to tell later whether something changed.
std::string ContentDigest(std::string_view bytes);
// Appends the two hexadecimal digits of one byte (escapes: "\\x1b", "%2F").
void AppendHexByte(std::string& out, unsigned char byte, bool upperCase = false);

// `text` with each character of `specials` replaced by the text of the same place in
// `replacements` (an entity), the rest copied in runs between them.
// REQUIRES: replacements has specials.size() elements.
std::string WithCharactersReplaced(std::string_view text, std::string_view specials,
                                   const std::string_view* replacements);

// The pieces of `text` between the separators, views into `text` (one empty
// piece for an empty text).
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// True when `text` is one or more ASCII digits and nothing else.
bool IsDigits(std::string_view text);

// Conversions between UTF-8 (in memory) and CP936 bytes (files, responses).
// Characters CP936 cannot hold become "?" on the way out; bytes that are not
// CP936 become U+FFFD on the way in.
std::string ToCp936(std::string_view utf8);
std::string FromCp936(std::string_view cp936);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// Decodes the code point at `pos`, advancing it. Invalid bytes read as U+FFFD.
// At the end of the text returns 0 and leaves `pos` as it is.
char32_t NextCodePoint(std::string_view utf8, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

// A "character" is a code point: lengths and cuts count code points.
std::size_t Length(std::string_view utf8);
// Up to `count` characters from character index `start` (0-based).
std::string_view Mid(std::string_view utf8, std::size_t start, std::size_t count = std::string_view::npos);
std::string_view Left(std::string_view utf8, std::size_t count);
std::string_view Right(std::string_view utf8, std::size_t count);

// True when the character takes two bytes in CP936 (Chinese and full-width characters).
bool IsDoubleByte(char32_t cp);

// ---- File names

// The entry of `folder` named `name`: the exact name when it exists, else the
// first entry whose name equals it without regard to letter case; nothing when
// neither exists (or the folder cannot be read).
std::optional<std::string> FindNoCase(const std::string& folder, const std::string& name);

// A fresh name beside `target` (same folder, hidden, unique in this process:
// "." + name + "." + tag + "-" + pid + "-" + counter), for writing a file and
// renaming it over the target once complete. `tag` tells the writers apart.
std::string TemporaryPathBeside(const std::string& target, std::string_view tag);

// Writes `bytes` to a temporary file beside `path` and renames it into place,
// so that a reader sees the old file or the new one, never a half-written one;
// when two writers race, the last rename wins. On failure the temporary file
// is removed and zefra::Error("cannot write " + shownName) is thrown, where
// shownName defaults to the path.
void ReplaceFile(const std::string& path, std::string_view bytes, std::string_view shownName = {});

// The bytes of a file; zefra::Error("cannot read " + shownName) when it cannot
// be read, where shownName defaults to the path.
std::string ReadFileBytes(const std::string& path, std::string_view shownName = {});

}  // namespace zefra::text
