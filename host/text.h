#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zefra::text {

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

}  // namespace zefra::text
