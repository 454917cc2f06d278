#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zefra::host {

// Statement text helpers; all are pure functions, safe on any thread.

enum class SqlDialect { kSqlite, kPostgresql };

// Turns a statement written for the original file database into a driver's
// dialect: "Select Top N ..." (also in sub-queries) becomes "... LIMIT N",
// and a date literal "#2009-1-1 10:00:00#" becomes '2009-01-01 10:00:00'.
// PostgreSQL knows no [name] or `name` quoting: such a name becomes "name" in
// lower case, the case unquoted names fold to there.
// Text inside quotes is never changed; a statement with none of these is returned as is.
std::string TranslateSql(std::string_view sql, SqlDialect dialect = SqlDialect::kSqlite);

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

// The value of the quoted text at the start of `literal` (a column default as
// the engine reports it: "'a''b'" or "'a''b'::citext" give "a'b"); text
// that does not start with a quote is given as it stands.
std::string UnquoteSqlText(std::string_view literal);

// "name" with inner double quotes doubled: an identifier safe to splice.
std::string QuoteIdentifier(std::string_view name);

// The name of the index over `columns` of `table`: "ix_<table>_<columns>", the
// separators of the column list (blanks, commas) folded into "_".
std::string IndexName(std::string_view table, std::string_view columns);

}  // namespace zefra::host
