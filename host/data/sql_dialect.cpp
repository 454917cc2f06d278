#include "host/data/sql_dialect.h"

#include <array>
#include <cctype>
#include <vector>

#include "host/core/variant.h"
#include "host/text.h"
#include "host/text_map.h"

namespace zefra::host {
namespace {

bool IsIdentChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 0x80;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsComment(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && ((s[i] == '-' && s[i + 1] == '-') || (s[i] == '/' && s[i + 1] == '*'));
}

// One past the end of the quoted text or comment that starts at i; i when none starts there.
// A quote is escaped by doubling it; an unterminated one runs to the end.
std::size_t SkipOpaque(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '\'' || c == '"' || c == '`') {
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      if (s[j] != c) continue;
      if (j + 1 < s.size() && s[j + 1] == c) {
        ++j;
        continue;
      }
      return j + 1;
    }
    return s.size();
  }
  std::size_t end = std::string_view::npos;
  if (c == '[') {
    end = s.find(']', i + 1);
    return end == std::string_view::npos ? s.size() : end + 1;
  }
  if (!IsComment(s, i)) return i;
  if (c == '-') {
    end = s.find('\n', i + 2);
    return end == std::string_view::npos ? s.size() : end;
  }
  end = s.find("*/", i + 2);
  return end == std::string_view::npos ? s.size() : end + 2;
}

std::size_t WordEnd(std::string_view s, std::size_t i) {
  while (i < s.size() && IsIdentChar(s[i])) ++i;
  return i;
}

std::size_t SkipSpaces(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// True when the text holds "top" in any letter case or a '#' (or, for
// PostgreSQL, a bracket or backtick): only then can a statement need translating.
bool MayNeedTranslation(std::string_view s, SqlDialect dialect) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#') return true;
    if (dialect == SqlDialect::kPostgresql && (s[i] == '[' || s[i] == '`')) return true;
    if ((s[i] | 0x20) == 't' && i + 2 < s.size() && (s[i + 1] | 0x20) == 'o' && (s[i + 2] | 0x20) == 'p') {
      return true;
    }
  }
  return false;
}

std::string Unquote(std::string_view name) {
  if (name.size() < 2) return std::string(name);
  const char open = name.front();
  if (open == '[') return std::string(name.substr(1, name.size() - 2));
  if (open != '"' && open != '`') return std::string(name);
  std::string out;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    out += name[i];
    if (name[i] == open && name[i + 1] == open) ++i;
  }
  return out;
}

// Copies a statement through, dropping "Top N" after SELECT and adding
// " LIMIT N" where that (sub-)statement ends: before its closing parenthesis,
// its semicolon or the end of the text, ahead of any trailing blanks or comments.
class Translator {
 public:
  Translator(std::string_view sql, SqlDialect dialect) : sql_(sql), dialect_(dialect) {
    out_.reserve(sql.size() + 16);
    frames_.push_back(Frame{});
  }

  std::string Run() {
    std::size_t i = 0;
    while (i < sql_.size()) i = Step(i);
    while (!frames_.empty()) {
      CloseFrame();
      frames_.pop_back();
    }
    return std::move(out_);
  }

 private:
  // One parenthesised level of the statement.
  struct Frame {
    std::string limit;     // digits of the Top clause found at this level
    std::size_t end = 0;   // output offset just past the level's last significant character
  };

  std::size_t Step(std::size_t i) {
    const char c = sql_[i];
    if (std::size_t j = SkipOpaque(sql_, i); j != i) {
      if (dialect_ == SqlDialect::kPostgresql && (c == '[' || c == '`') && j - i >= 2) {
        Emit(QuoteIdentifier(ToLowerAscii(Unquote(sql_.substr(i, j - i)))), true);
      } else {
        Emit(sql_.substr(i, j - i), !IsComment(sql_, i));
      }
      return j;
    }
    if (c == '(') {
      Emit("(", true);
      frames_.push_back(Frame{{}, out_.size()});
      return i + 1;
    }
    if (c == ')' || c == ';') {
      CloseFrame();
      if (c == ')' && frames_.size() > 1) {
        frames_.pop_back();
      } else {
        frames_.back().limit.clear();
      }
      Emit(sql_.substr(i, 1), true);
      return i + 1;
    }
    if (c == '#') {
      if (std::size_t j = DateLiteral(i); j != i) return j;
    }
    if (IsIdentChar(c)) {
      const std::size_t j = WordEnd(sql_, i);
      if (EqualsNoCase(sql_.substr(i, j - i), "select")) {
        if (std::size_t k = SelectTop(i, j); k != i) return k;
      }
      Emit(sql_.substr(i, j - i), true);
      return j;
    }
    Emit(sql_.substr(i, 1), !IsSpace(c));
    return i + 1;
  }

  void Emit(std::string_view text, bool significant) {
    out_.append(text);
    if (significant) frames_.back().end = out_.size();
  }

  void CloseFrame() {
    Frame& f = frames_.back();
    if (!f.limit.empty()) out_.insert(f.end, " LIMIT " + f.limit);
  }

  // "SELECT [DISTINCT|ALL] TOP <digits>" starting at i (the SELECT word ends at j).
  // Emits the statement without the Top clause and returns where to go on; i when it is not one.
  std::size_t SelectTop(std::size_t i, std::size_t j) {
    std::size_t k = SkipSpaces(sql_, j);
    if (k == j || !frames_.back().limit.empty()) return i;
    std::size_t w = WordEnd(sql_, k);
    std::string_view word = sql_.substr(k, w - k);
    if (EqualsNoCase(word, "distinct") || EqualsNoCase(word, "all")) {
      k = SkipSpaces(sql_, w);
      if (k == w) return i;
      w = WordEnd(sql_, k);
      word = sql_.substr(k, w - k);
    }
    if (!EqualsNoCase(word, "top")) return i;
    const std::size_t digits = SkipSpaces(sql_, w);
    std::size_t end = digits;
    while (end < sql_.size() && IsDigit(sql_[end])) ++end;
    if (digits == w || end == digits || (end < sql_.size() && IsIdentChar(sql_[end]))) return i;
    const std::size_t next = SkipSpaces(sql_, end);
    if (EqualsNoCase(sql_.substr(next, WordEnd(sql_, next) - next), "percent")) return i;
    Emit(sql_.substr(i, k - i), true);
    frames_.back().limit = std::string(sql_.substr(digits, end - digits));
    return next;
  }

  // "#2009-1-1 10:00:00#" starting at i becomes '2009-01-01 10:00:00'; returns i when
  // the text up to the next '#' on the line is no date.
  std::size_t DateLiteral(std::size_t i) {
    constexpr std::size_t kLongest = 32;
    std::size_t close = i + 1;
    while (close < sql_.size() && close - i <= kLongest && sql_[close] != '#' && sql_[close] != '\n' &&
           sql_[close] != '\'') {
      ++close;
    }
    if (close >= sql_.size() || sql_[close] != '#') return i;
    const std::string_view inner = sql_.substr(i + 1, close - i - 1);
    if (inner.find_first_of("-/") == std::string_view::npos) return i;
    const auto date = ParseDate(inner);
    if (!date) return i;
    Emit("'" + FormatDateIso(*date) + "'", true);
    return close + 1;
  }

  std::string_view sql_;
  SqlDialect dialect_;
  std::string out_;
  std::vector<Frame> frames_;
};

// Top-level tokens of a statement: blanks and comments skipped, a parenthesised
// group read as one token.
class TokenReader {
 public:
  enum class Kind { Word, Identifier, Literal, Group, Punct };
  struct Token {
    Kind kind;
    std::size_t begin, end;
  };

  explicit TokenReader(std::string_view sql) : sql_(sql) {}

  std::optional<Token> Next() {
    while (pos_ < sql_.size()) {
      if (IsSpace(sql_[pos_])) {
        ++pos_;
      } else if (IsComment(sql_, pos_)) {
        pos_ = SkipOpaque(sql_, pos_);
      } else {
        break;
      }
    }
    if (pos_ >= sql_.size()) return std::nullopt;
    const std::size_t begin = pos_;
    const char c = sql_[begin];
    Kind kind = Kind::Punct;
    if (IsIdentChar(c)) {
      kind = Kind::Word;
      pos_ = WordEnd(sql_, begin);
    } else if (c == '(') {
      kind = Kind::Group;
      pos_ = GroupEnd(begin);
    } else if (std::size_t j = SkipOpaque(sql_, begin); j != begin) {
      kind = c == '\'' ? Kind::Literal : Kind::Identifier;
      pos_ = j;
    } else {
      ++pos_;
    }
    return Token{kind, begin, pos_};
  }

  std::string_view Text(const Token& t) const { return sql_.substr(t.begin, t.end - t.begin); }
  bool IsWord(const std::optional<Token>& t, std::string_view word) const {
    return t && t->kind == Kind::Word && EqualsNoCase(Text(*t), word);
  }

 private:
  std::size_t GroupEnd(std::size_t i) const {
    int depth = 0;
    while (i < sql_.size()) {
      if (std::size_t j = SkipOpaque(sql_, i); j != i) {
        i = j;
        continue;
      }
      if (sql_[i] == '(') ++depth;
      if (sql_[i] == ')' && --depth == 0) return i + 1;
      ++i;
    }
    return sql_.size();
  }

  std::string_view sql_;
  std::size_t pos_ = 0;
};

using Token = TokenReader::Token;

bool IsClauseKeyword(std::string_view word) {
  static constexpr std::array<std::string_view, 22> kKeywords = {
      "where", "order", "limit",   "group", "having",  "window", "union", "intersect",
      "except", "join", "inner",   "left",  "right",   "full",   "cross", "natural",
      "outer",  "on",   "using",   "indexed", "not",   "as"};
  for (auto k : kKeywords) {
    if (EqualsNoCase(word, k)) return true;
  }
  return false;
}

// A quoted name that ends with its closing mark: an unterminated one runs to
// the end of the statement and names nothing.
bool IsClosedQuotedName(std::string_view text) {
  if (text.size() < 2) return false;
  const char open = text.front();
  if (open == '[') return text.back() == ']';
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != open) continue;
    if (i + 1 < text.size() && text[i + 1] == open) {
      ++i;
      continue;
    }
    return i + 1 == text.size();
  }
  return false;
}

bool IsName(const TokenReader& r, const std::optional<Token>& t) {
  if (!t) return false;
  if (t->kind == TokenReader::Kind::Identifier) return IsClosedQuotedName(r.Text(*t));
  return t->kind == TokenReader::Kind::Word && !IsClauseKeyword(r.Text(*t));
}

// After "FROM table [alias]": nothing, or WHERE / ORDER BY / LIMIT without
// grouping or a compound select further on.
bool IsPlainTail(TokenReader& r, std::optional<Token> t) {
  if (!t) return true;
  if (!(r.IsWord(t, "where") || r.IsWord(t, "order") || r.IsWord(t, "limit") ||
        (t->kind == TokenReader::Kind::Punct && r.Text(*t) == ";"))) {
    return false;
  }
  for (; t; t = r.Next()) {
    for (auto word : {"group", "having", "window", "union", "intersect", "except"}) {
      if (r.IsWord(t, word)) return false;
    }
  }
  return true;
}

}  // namespace

std::string TranslateSql(std::string_view sql, SqlDialect dialect) {
  if (!MayNeedTranslation(sql, dialect)) return std::string(sql);
  // A page runs the same few statements every time: each text is translated once per thread.
  thread_local std::array<text::KeptByText<std::string>, 2> known;
  return known[dialect == SqlDialect::kSqlite ? 0 : 1].Get(
      sql, [dialect](std::string_view text) { return Translator(text, dialect).Run(); });
}

std::optional<SingleTableSelect> ParseSingleTableSelect(std::string_view sql) {
  TokenReader r(sql);
  auto t = r.Next();
  if (!r.IsWord(t, "select")) return std::nullopt;
  std::size_t listBegin = t->end;
  t = r.Next();
  if (r.IsWord(t, "distinct")) return std::nullopt;
  if (r.IsWord(t, "all")) {
    listBegin = t->end;
    t = r.Next();
  }
  while (t && !r.IsWord(t, "from")) t = r.Next();
  if (!t) return std::nullopt;
  SingleTableSelect result;
  result.fromPos = t->begin;
  result.selectList = std::string(text::TrimWhitespace(sql.substr(listBegin, t->begin - listBegin)));
  const std::size_t sourceBegin = t->end;
  const auto table = r.Next();
  if (result.selectList.empty() || !IsName(r, table)) return std::nullopt;
  result.table = Unquote(r.Text(*table));
  t = r.Next();
  if (r.IsWord(t, "as")) {
    t = r.Next();
    if (!IsName(r, t)) return std::nullopt;
    t = r.Next();
  } else if (IsName(r, t)) {
    t = r.Next();
  }
  const std::size_t sourceEnd = t ? t->begin : sql.size();
  result.source = std::string(text::TrimWhitespace(sql.substr(sourceBegin, sourceEnd - sourceBegin)));
  if (!IsPlainTail(r, t)) return std::nullopt;
  return result;
}

namespace {

std::string QuoteDoubling(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

}  // namespace

std::string QuoteSqlText(std::string_view value) {
  // A statement's text ends at a NUL (and no PostgreSQL text holds one): it
  // becomes U+FFFD, so the literal stays whole and matches no sound value.
  if (value.find('\0') == std::string_view::npos) return QuoteDoubling(value, '\'');
  std::string whole;
  for (char c : value) {
    if (c == '\0') {
      whole += "\xEF\xBF\xBD";
    } else {
      whole += c;
    }
  }
  return QuoteDoubling(whole, '\'');
}

std::string UnquoteSqlText(std::string_view literal) {
  if (literal.empty() || literal.front() != '\'') return std::string(literal);
  std::string value;
  for (std::size_t i = 1; i < literal.size(); ++i) {
    if (literal[i] == '\'') {
      if (i + 1 >= literal.size() || literal[i + 1] != '\'') break;
      ++i;
    }
    value += literal[i];
  }
  return value;
}

std::string QuoteIdentifier(std::string_view name) { return QuoteDoubling(name, '"'); }

std::string IndexName(std::string_view table, std::string_view columns) {
  std::string name = "ix_" + std::string(table) + "_";
  bool gap = false;
  for (const char c : columns) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      if (gap) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

}  // namespace zefra::host
