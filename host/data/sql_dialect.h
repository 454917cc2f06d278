#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::host {

// Statement text helpers; all are pure functions, safe on any thread.

// Turns a statement written for the original file database into SQLite's
// dialect: "Select Top N ..." (also in sub-queries) becomes "... LIMIT N",
// and a date literal "#2009-1-1 10:00:00#" becomes '2009-01-01 10:00:00'.
// Text inside quotes is never changed; a statement with neither is returned as is.
std::string TranslateSql(std::string_view sql);

// A "SELECT <list> FROM <table> [[AS] alias] [WHERE ...] [ORDER BY ...] [LIMIT ...]"
// statement: the only kind whose rows a record set may write back.
struct SingleTableSelect {
  std::string table;       // the table's name, unquoted
  std::string selectList;  // the text between SELECT and FROM
  std::string source;      // the text after FROM naming the table (and its alias)
  std::size_t fromPos = 0; // offset of the FROM keyword in the statement
};

// Recognises a single-table select (SQLite dialect); nullopt for anything else
// (joins, DISTINCT, GROUP BY, compound selects, sub-queries in FROM).
std::optional<SingleTableSelect> ParseSingleTableSelect(std::string_view sql);

// 'value' with inner single quotes doubled: the one way a text value is
// spliced into a statement. Prefer bound parameters where the statement allows.
std::string QuoteSqlText(std::string_view value);

// "name" with inner double quotes doubled: an identifier safe to splice.
std::string QuoteIdentifier(std::string_view name);

}  // namespace zefra::host
