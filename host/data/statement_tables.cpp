#include "host/data/statement_tables.h"

#include <algorithm>

#include "host/text.h"
#include "host/text_map.h"

namespace zefra::host {
namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Splits a statement into words: names (unquoted, "quoted", [bracketed] or
// `quoted`, given without their quotes), and single punctuation characters;
// string literals and comments are skipped.
class Words {
 public:
  explicit Words(std::string_view sql) : sql_(sql) {}

  // The next word; empty at the end. `quoted` tells a quoted name from a keyword.
  std::string_view Next(bool& quoted) {
    quoted = false;
    for (;;) {
      while (pos_ < sql_.size() && (sql_[pos_] == ' ' || sql_[pos_] == '\t' || sql_[pos_] == '\r' ||
                                    sql_[pos_] == '\n')) {
        ++pos_;
      }
      if (pos_ >= sql_.size()) return {};
      const char c = sql_[pos_];
      if (c == '\'') {
        SkipPast('\'', pos_ + 1);
      } else if (c == '-' && pos_ + 1 < sql_.size() && sql_[pos_ + 1] == '-') {
        const auto end = sql_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? sql_.size() : end + 1;
      } else if (c == '/' && pos_ + 1 < sql_.size() && sql_[pos_ + 1] == '*') {
        const auto end = sql_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? sql_.size() : end + 2;
      } else {
        break;
      }
    }
    const char c = sql_[pos_];
    if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      const std::size_t start = pos_ + 1;
      SkipPast(close, start);
      quoted = true;
      return sql_.substr(start, std::max(start, pos_ - 1) - start);
    }
    const std::size_t start = pos_;
    if (IsWordChar(c)) {
      while (pos_ < sql_.size() && IsWordChar(sql_[pos_])) ++pos_;
    } else {
      ++pos_;
    }
    return sql_.substr(start, pos_ - start);
  }

 private:
  // Moves past the closing `close` at or after `from` (a doubled one stands for itself).
  void SkipPast(char close, std::size_t from) {
    pos_ = from;
    while (pos_ < sql_.size()) {
      if (sql_[pos_] == close) {
        if (pos_ + 1 < sql_.size() && sql_[pos_ + 1] == close && close != ']') {
          pos_ += 2;
          continue;
        }
        ++pos_;
        return;
      }
      ++pos_;
    }
  }

  std::string_view sql_;
  std::size_t pos_ = 0;
};

bool IsWriteKeyword(std::string_view word) {
  return EqualsNoCase(word, "INSERT") || EqualsNoCase(word, "UPDATE") || EqualsNoCase(word, "DELETE") ||
         EqualsNoCase(word, "REPLACE");
}

}  // namespace

bool StatementTables::MayWrite(std::string_view sql) {
  Words words(sql);
  bool quoted = false;
  const std::string_view first = words.Next(quoted);
  if (quoted) return false;
  return IsWriteKeyword(first) || EqualsNoCase(first, "WITH");
}

StatementTables::Named StatementTables::Of(std::string_view sql) {
  Named named;
  Words words(sql);
  bool quoted = false;
  bool tableNext = false;    // the next name is a table
  bool afterTable = false;   // the previous word was a table's name
  bool qualified = false;    // "schema.table": the name after the dot is the table
  bool inFromList = false;   // a comma after a table of a FROM list brings another
  bool first = true;
  for (std::string_view word = words.Next(quoted); !word.empty(); word = words.Next(quoted)) {
    const bool name = quoted || IsWordChar(word.front());
    const bool keyword = name && !quoted;
    if (first) named.writes = keyword && IsWriteKeyword(word);
    first = false;
    // REPLACE in the middle of a statement is the function.
    if (keyword && IsWriteKeyword(word) && !EqualsNoCase(word, "REPLACE")) named.writes = true;
    if (qualified && name) {
      named.tables.back() = ToLowerAscii(word);
      qualified = false;
      afterTable = true;
      continue;
    }
    // "DO UPDATE SET" (an upsert) names no table; "FROM (SELECT" names it later.
    if (tableNext && name && !(keyword && (EqualsNoCase(word, "SELECT") || EqualsNoCase(word, "SET")))) {
      named.tables.push_back(ToLowerAscii(word));
      tableNext = false;
      afterTable = true;
      continue;
    }
    qualified = afterTable && word == ".";
    afterTable = false;
    if (!name) {
      if (word == "," && inFromList) tableNext = true;
      else if (word == "(" || word == ")") inFromList = false;
      continue;
    }
    tableNext = false;
    if (EqualsNoCase(word, "FROM")) {
      tableNext = true;
      inFromList = true;
    } else if (EqualsNoCase(word, "JOIN") || EqualsNoCase(word, "INTO") || EqualsNoCase(word, "UPDATE") ||
               EqualsNoCase(word, "TABLE")) {
      tableNext = true;
      inFromList = false;
    } else if (EqualsNoCase(word, "WHERE") || EqualsNoCase(word, "ON") || EqualsNoCase(word, "GROUP") ||
               EqualsNoCase(word, "ORDER") || EqualsNoCase(word, "SET") || EqualsNoCase(word, "VALUES") ||
               EqualsNoCase(word, "LIMIT") || EqualsNoCase(word, "HAVING") || EqualsNoCase(word, "UNION")) {
      inFromList = false;
    }
  }
  std::sort(named.tables.begin(), named.tables.end());
  named.tables.erase(std::unique(named.tables.begin(), named.tables.end()), named.tables.end());
  return named;
}

const StatementTables::Named& StatementTables::Kept(std::string_view sql) {
  thread_local text::KeptByText<Named> known;
  return known.Get(sql, Of);
}

}  // namespace zefra::host
