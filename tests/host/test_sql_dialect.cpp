/*
 * Tests the helpers that adapt SQL written with Top clauses, #date# literals and bracketed names.
 * TranslateSql moves a Top count to a LIMIT at the end of its own statement or subquery and
 * rewrites dates, leaving quoted text, comments, identifiers and Top ... Percent alone.
 * ParseSingleTableSelect takes apart a select over exactly one table, and QuoteSqlText and
 * QuoteIdentifier build quoted literals and names.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/core/variant.h"
#include "host/data/sql_dialect.h"

namespace zefra::host {
namespace {

// One input statement and the text TranslateSql must make of it, shared by both translation tests.
struct TranslateCase {
  const char* in;
  const char* out;
};

TEST(TranslateSql, RewritesTopAndDateLiterals) {
  // LIMIT goes where the clause it belongs to ends: before its subquery's closing parenthesis,
  // before a trailing ';' or '--' comment, and after any quoted text. Dates get a zero-padded
  // month and day, plus 00:00:00 when no time is given, e.g. #2009/12/31# becomes '2009-12-31
  // 00:00:00'.
  const TranslateCase cases[] = {
      {"Select Top 10 * From News Order By id desc", "Select * From News Order By id desc LIMIT 10"},
      {"SELECT DISTINCT TOP 5 name FROM t", "SELECT DISTINCT name FROM t LIMIT 5"},
      {"select tOp 3 id from t where title='Select Top 9 x'", "select id from t where title='Select Top 9 x' LIMIT 3"},
      {"SELECT TOP 10* FROM t", "SELECT * FROM t LIMIT 10"},
      {"select * from t where id in (select top 2 id from u order by hits desc) order by id",
       "select * from t where id in (select id from u order by hits desc LIMIT 2) order by id"},
      {"SELECT TOP 4 a FROM t WHERE b IN (SELECT TOP 1 b FROM u WHERE c IN (1,2)) ORDER BY a",
       "SELECT a FROM t WHERE b IN (SELECT b FROM u WHERE c IN (1,2) LIMIT 1) ORDER BY a LIMIT 4"},
      {"select top 1 * from t ;  ", "select * from t LIMIT 1 ;  "},
      {"select top 2 * from t -- newest first", "select * from t LIMIT 2 -- newest first"},
      {"select top 1 * from t where a=\"x)\"", "select * from t where a=\"x)\" LIMIT 1"},
      {"select * from t where d > #2009-1-1 10:00:00# and d < #2009/12/31#",
       "select * from t where d > '2009-01-01 10:00:00' and d < '2009-12-31 00:00:00'"},
      // Left alone: no Top clause, quoted text, identifiers, percentages, non-dates between '#'.
      {"select * from topics where title = 'top 10'", "select * from topics where title = 'top 10'"},
      {"select top from t", "select top from t"},
      {"select [top 5] from t", "select [top 5] from t"},
      {"select top 10 percent * from t", "select top 10 percent * from t"},
      {"select * from t where a = '#2009-1-1#'", "select * from t where a = '#2009-1-1#'"},
      {"select '#' || name || '#' from t", "select '#' || name || '#' from t"},
      {"select * from t where a = '' and b = 'it''s select top 3'",
       "select * from t where a = '' and b = 'it''s select top 3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateSql(c.in), c.out) << c.in;
}

// PostgreSQL takes the same Top and date rewrites, and its own quoting of bracketed names.
TEST(TranslateSql, QuotesBracketedNamesForPostgresql) {
  // Under kPostgresql, names in brackets or backticks become double-quoted and lower-cased, e.g.
  // [News Items] becomes "news items", while a bracket inside a string literal stays.
  const TranslateCase cases[] = {
      {"Select Top 3 [Title] From [News Items] Where d > #2009-1-1#",
       "Select \"title\" From \"news items\" Where d > '2009-01-01 00:00:00' LIMIT 3"},
      {"select `Id` from t where a = '[x]'", "select \"id\" from t where a = '[x]'"},
      {"select * from t where a = 'it''s'", "select * from t where a = 'it''s'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateSql(c.in, SqlDialect::kPostgresql), c.out) << c.in;
  EXPECT_EQ(TranslateSql("select [Title] from t"), "select [Title] from t");  // SQLite reads brackets itself
}

TEST(ParseSingleTableSelect, RecognisesWritableSelects) {
  struct Case {
    const char* sql;
    const char* table;
    const char* selectList;
    const char* source;
  };
  // table is the name with its quoting removed, source is the from-clause text including any
  // alias, and selectList is what lies between select (or select all) and from. A 'from' inside a
  // string or inside a subquery of the where clause does not count.
  const Case cases[] = {
      {"SELECT * FROM News WHERE id=1", "News", "*", "News"},
      {"select a, b from [My Table] x where a > 1 order by b", "My Table", "a, b", "[My Table] x"},
      {"select x.* from \"t\"\"q\" as x order by id", "t\"q", "x.*", "\"t\"\"q\" as x"},
      {"select 'from' as f, id from t where b in (select c from u, v) limit 3", "t", "'from' as f, id", "t"},
      {"select all id from t;", "t", "id", "t"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseSingleTableSelect(c.sql);
    ASSERT_TRUE(parsed) << c.sql;
    EXPECT_EQ(parsed->table, c.table) << c.sql;
    EXPECT_EQ(parsed->selectList, c.selectList) << c.sql;
    EXPECT_EQ(parsed->source, c.source) << c.sql;
    // fromPos must point at the top-level from keyword itself, checked by reading four characters
    // there.
    EXPECT_TRUE(EqualsNoCase(std::string_view(c.sql).substr(parsed->fromPos, 4), "from")) << c.sql;
  }
}

TEST(ParseSingleTableSelect, RefusesEverythingElse) {
  // Anything but a plain select over one table returns nothing: joins, table lists, distinct,
  // grouping, derived tables, unions, other statements and a select with no from. The same holds
  // for a quoted or bracketed name that never closes.
  for (const char* sql : {
           "select * from a, b",
           "select * from a join b on a.id = b.id",
           "select * from a left join b on a.id = b.id",
           "select distinct a from t",
           "select a, count(*) from t group by a",
           "select * from (select * from t)",
           "select * from t union select * from u",
           "update t set a = 1",
           "select 1",
           "select a, b from [News",
           "select a from \"News",
           "select a from \"News\"\"",
           "select a from t as [x",
       }) {
    EXPECT_FALSE(ParseSingleTableSelect(sql)) << sql;
  }
}

TEST(QuoteSqlText, KeepsTheLiteralWholeAroundQuotesAndNul) {
  EXPECT_EQ(QuoteSqlText("it's"), "'it''s'");
  // SQLite reads a statement up to a NUL: the literal would end there.
  EXPECT_EQ(QuoteSqlText(std::string("a\0'b", 4)), "'a\xEF\xBF\xBD''b'");
}

TEST(QuoteIdentifier, DoublesInnerQuotes) {
  // The name is wrapped in double quotes, and each quote inside it is doubled.
  EXPECT_EQ(QuoteIdentifier("News"), "\"News\"");
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace zefra::host
