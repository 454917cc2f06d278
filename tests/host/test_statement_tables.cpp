/*
 * Tests StatementTables::Of, which reports whether a statement writes and which tables it touches,
 * and MayWrite, a quicker test for writing. Table names come back lower-cased, without schema
 * prefix or quoting, once each and in sorted order. Names inside string literals, comments and
 * common table expressions are left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/data/statement_tables.h"

namespace zefra::host {
namespace {

TEST(StatementTables, NamesTheTablesAStatementReadsOrWrites) {
  struct Case {
    const char* sql;
    bool writes;
    std::vector<std::string> tables;
  };
  // The WITH case is a write through its DELETE. REPLACE is a write only at the start of a
  // statement, not as the function in a select list.
  const Case cases[] = {
      {"Select Top 1 * from NewsList13 WHERE Id < 3001 ORDER BY ID DESC", false, {"newslist13"}},
      {"SELECT a.x FROM Board a, SysInfo b WHERE a.id = b.id", false, {"board", "sysinfo"}},
      {"select * from [NewsList] n join \"Board\" b on n.BoardId = b.BoardId", false, {"board", "newslist"}},
      {"SELECT count(*) FROM (SELECT Id FROM GuestList16 WHERE IsDisplay = 0) t", false, {"guestlist16"}},
      {"SELECT * FROM t WHERE title = 'from Board, join x'", false, {"t"}},
      {"SELECT * FROM main.Board -- from Secret", false, {"board"}},
      {"SELECT REPLACE(BoardName, 'a', 'b') FROM Board", false, {"board"}},
      {"INSERT INTO GuestList16 (txtName) VALUES ('from x')", true, {"guestlist16"}},
      {"  update NewsList13 SET click = click + ? WHERE Id = ?", true, {"newslist13"}},
      {"DELETE FROM OnlineOrd WHERE Id IN (SELECT Id FROM OnlineOrd WHERE x = 1)", true, {"onlineord"}},
      {"REPLACE INTO SiteSetting (k) VALUES (1)", true, {"sitesetting"}},
      {"WITH old AS (SELECT Id FROM Board) DELETE FROM Controls WHERE Id IN old", true, {"board", "controls"}},
      {"INSERT INTO ChangeStamps (TableName, Stamp) VALUES (?, ?) ON CONFLICT (TableName) DO UPDATE SET Stamp = 1",
       true, {"changestamps"}},
      {"PRAGMA data_version", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    const auto named = StatementTables::Of(c.sql);
    EXPECT_EQ(named.writes, c.writes);
    EXPECT_EQ(named.tables, c.tables);
    // The quick look never misses a write.
    if (c.writes) {
      EXPECT_TRUE(StatementTables::MayWrite(c.sql));
    }
  }
  // A plain read must not be flagged as a write either.
  EXPECT_FALSE(StatementTables::MayWrite("SELECT * FROM Board"));
}

}  // namespace
}  // namespace zefra::host
