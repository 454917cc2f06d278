/*
 * Exercises the host data layer on a real SQLite file for each test. It covers connection-string
 * forms, keyset Recordset paging and navigation, write-back through AddNew, Update and Delete,
 * error messages, letter-case rules, date round trips, access to objects by name, concurrent
 * inserts, the statement cache and the column-description catalog. Before each test the DataAccess
 * fixture makes a temporary folder with a News and Tags schema, and it removes the folder
 * afterwards. Its helpers fill rows, open record sets on the fixture connection, collect ids and
 * read single values. StatementCache is tested alone with a counting fake statement.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/data/catalog.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/data/statement_cache.h"

namespace zefra::host {
namespace {

namespace fs = std::filesystem;

// A site-like database in a fresh temporary folder.
class DataAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in the buffer in place, so afterwards pattern names the folder
    // it created. The ASSERT stops SetUp if creation failed.
    std::string pattern = (fs::temp_directory_path() / "zefra-da-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "site.db").string();
    conn_ = Connection::Create(path_);
    // Later tests rely on this schema: title compares without letter case and may not be NULL, and
    // hits defaults to 7.
    conn_->ExecuteScript(R"(
      CREATE TABLE News(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        title TEXT COLLATE NOCASE NOT NULL DEFAULT '',
        hits INTEGER DEFAULT 7,
        score REAL,
        addtime DATETIME,
        note TEXT);
      CREATE TABLE Tags(news_id INTEGER, tag TEXT);
    )");
  }

  void TearDown() override {
    // Releases the fixture connection before the folder holding its database file is deleted.
    conn_.reset();
    fs::remove_all(dir_);
  }

  // Rows titled "n1".."n<count>" with ids 1..count.
  void Fill(int count) {
    // All inserts share one transaction. On a fresh AUTOINCREMENT table the ids come out as
    // 1..count.
    conn_->ExecuteScript("BEGIN");
    for (int i = 1; i <= count; ++i) {
      // For i = 3 this inserts ('n3', 3.5).
      conn_->Execute("INSERT INTO News(title, score) VALUES ('n" + std::to_string(i) + "', " + std::to_string(i) +
                     ".5)");
    }
    conn_->ExecuteScript("COMMIT");
  }

  RecordsetPtr Open(const std::string& sql, int lock = adLockReadOnly) {
    auto rs = std::make_shared<Recordset>();
    // Every record set here is a keyset cursor. The lock defaults to read-only unless a test asks
    // for a writable one.
    rs->Open(sql, conn_, adOpenKeyset, lock);
    return rs;
  }

  // The ids of the rows from the current one up to EOF, at most `limit`.
  static std::vector<std::int64_t> Ids(Recordset& rs, int limit = 1000) {
    std::vector<std::int64_t> ids;
    // rs advances as it reads, so afterwards it sits on the row after the last id collected, or at
    // EOF.
    for (int i = 0; i < limit && !rs.EOF_(); ++i, rs.MoveNext()) ids.push_back(rs.Field("id").toInteger());
    return ids;
  }

  std::string Scalar(const std::string& sql) {
    auto rs = conn_->Execute(sql);
    // Reads column 0 of the first row as text; for example, count(*) over three rows gives "3".
    return rs->Field(0).toText();
  }

  fs::path dir_;
  std::string path_;
  ConnectionPtr conn_;
};

std::vector<std::int64_t> Range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> v;
  // Both ends are inclusive and the range counts down when from > to; for example, Range(25, 16)
  // gives 25, 24, ..., 16.
  for (auto i = from; from <= to ? i <= to : i >= to; from <= to ? ++i : --i) v.push_back(i);
  return v;
}

TEST_F(DataAccess, OpensExistingFilesOnlyAndInWalMode) {
  const std::string missing = (dir_ / "missing.db").string();
  Connection refused;
  // Opening a missing file throws, leaves the connection closed and does not create the file.
  EXPECT_THROW(refused.Open(missing), Error);
  EXPECT_FALSE(refused.isOpen());
  EXPECT_FALSE(fs::exists(missing));

  // A bare path, a sqlite: prefix and an OLE DB-style string with Data Source must all resolve to
  // the same file, opened in WAL journal mode.
  for (const std::string& cs : {path_, "sqlite:" + path_,
                                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_ + ";Persist Security Info=False"}) {
    auto c = std::make_shared<Connection>();
    c->Open(cs);
    EXPECT_EQ(c->path(), path_) << cs;
    EXPECT_EQ(c->Execute("PRAGMA journal_mode")->Field(0).toText(), "wal") << cs;
    c->Close();
    EXPECT_FALSE(c->isOpen());
  }
}

TEST_F(DataAccess, PagesThroughRowsWithoutLosingOrder) {
  Fill(45);
  auto rs = Open("Select * From News Order By id");
  // Forty-five rows in pages of 20 make 3 pages of 20, 20 and 5 rows, so page 3 starts at position
  // 41.
  rs->setPageSize(20);
  EXPECT_EQ(rs->RecordCount(), 45);
  EXPECT_EQ(rs->PageCount(), 3);
  EXPECT_EQ(rs->AbsolutePage(), 1);

  rs->setAbsolutePage(3);
  EXPECT_EQ(rs->AbsolutePage(), 3);
  EXPECT_EQ(rs->AbsolutePosition(), 41);
  // The limit of 20 is not reached: page 3 runs out after five rows, leaving the record set at
  // EOF.
  EXPECT_EQ(Ids(*rs, 20), Range(41, 45));
  EXPECT_TRUE(rs->EOF_());
  EXPECT_EQ(rs->AbsolutePage(), -3);

  rs->setAbsolutePage(2);
  EXPECT_EQ(Ids(*rs, 20), Range(21, 40));
  EXPECT_EQ(rs->AbsolutePage(), 3);  // the page of the row after page 2

  rs->MoveFirst();
  EXPECT_EQ(rs->Field("id").toInteger(), 1);
  // Move counts from the current row. From id 1, Move(44) reaches 45. MoveNext then goes to EOF,
  // and Move(-2) from there lands on 44.
  rs->Move(44);
  EXPECT_EQ(rs->Field("id").toInteger(), 45);
  rs->MoveNext();
  rs->Move(-2);
  EXPECT_EQ(rs->Field("id").toInteger(), 44);

  // A descending order and a Top clause survive the jump to a page.
  auto desc = Open("SELECT TOP 30 id FROM News ORDER BY id DESC");
  desc->setPageSize(20);
  EXPECT_EQ(desc->RecordCount(), 30);
  EXPECT_EQ(desc->PageCount(), 2);
  desc->setAbsolutePage(2);
  // TOP 30 of the descending ids is 45..16. Page 2 is its rows 21..30, which are ids 25 down to
  // 16.
  EXPECT_EQ(Ids(*desc, 20), Range(25, 16));

  auto empty = Open("select * from News where id < 0");
  EXPECT_TRUE(empty->EOF_());
  EXPECT_TRUE(empty->BOF());
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_EQ(empty->PageCount(), 0);
  // An empty set is at both BOF and EOF at once, so moving or reading a field throws.
  EXPECT_THROW(empty->MoveNext(), Error);
  EXPECT_THROW(empty->Field("id"), Error);
}

TEST_F(DataAccess, PageBoundariesAndPageSizes) {
  Fill(41);
  auto rs = Open("Select * From News Order By id");
  rs->setPageSize(20);
  struct Case {
    std::int64_t row;
    std::int64_t page;
  } cases[] = {{1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}};
  // Each case starts from the first row. Row 40 is on page (40 - 1) / 20 + 1 = 2, and row 41
  // begins page 3.
  for (const auto& c : cases) {
    rs->MoveFirst();
    rs->Move(c.row - 1);
    EXPECT_EQ(rs->Field("id").toInteger(), c.row);
    EXPECT_EQ(rs->AbsolutePage(), c.page) << "row " << c.row;
  }
  rs->setAbsolutePage(2);
  EXPECT_EQ(rs->AbsolutePosition(), 21);

  for (std::int64_t refused : {0, -1, -20}) {
    // A page size below 1 throws and leaves the previous size of 20 in place.
    EXPECT_THROW(rs->setPageSize(refused), Error) << refused;
    EXPECT_EQ(rs->PageSize(), 20);
  }
  // Setting the property by name goes through the same check.
  EXPECT_THROW(rs->put("PageSize", Variant(0)), Error);
  rs->setPageSize(1);
  // A page size of 1 gives one page per row.
  EXPECT_EQ(rs->PageCount(), 41);
}

TEST_F(DataAccess, AddNewReadsBackTheStoredRow) {
  Fill(2);
  auto rs = Open("select * from News where 1 = 0", adLockOptimistic);
  ASSERT_TRUE(rs->EOF_());
  rs->AddNew();
  // The quotes and SQL text in this title must be stored exactly as given, with no statement run
  // from them.
  rs->SetField("title", "O'Brien'); DROP TABLE News; --");
  // Column names ignore case when writing too, so Score sets score.
  rs->SetField("Score", 2.25);
  EXPECT_EQ(rs->Field("title").toText(), "O'Brien'); DROP TABLE News; --");
  EXPECT_TRUE(rs->Field("hits").isNull());  // not written yet
  rs->Update();

  EXPECT_FALSE(rs->EOF_());
  EXPECT_EQ(rs->Field("id").type(), Variant::Type::Integer);
  // Two rows already exist, so the new autoincrement id is 3. The record set now shows the stored
  // row, including filled-in defaults.
  EXPECT_EQ(rs->Field("id").toInteger(), 3);
  EXPECT_EQ(rs->Field("id").toInteger(), conn_->lastInsertRowId());
  EXPECT_EQ(rs->Field("hits").toInteger(), 7);  // the column default
  EXPECT_EQ(rs->Field("score").type(), Variant::Type::Double);
  EXPECT_EQ(rs->Field("score").toDouble(), 2.25);
  EXPECT_TRUE(rs->Field("note").isNull());
  EXPECT_EQ(Scalar("select title from News where id = 3"), "O'Brien'); DROP TABLE News; --");

  // A pending new row is written by the next move, as the host did.
  rs->AddNew();
  // SetField also takes a column position; in select *, position 1 is title.
  rs->SetField(1, "moved");
  rs->MoveNext();
  EXPECT_EQ(Scalar("select count(*) from News where title = 'moved'"), "1");
}

TEST_F(DataAccess, UpdatesAndDeletesTheCurrentRow) {
  Fill(3);
  auto rs = Open("select id, title, addtime from News order by id", adLockOptimistic);
  EXPECT_EQ(rs->FieldCount(), 3);  // the row id travels unseen
  // The edit lands on id 2, which is why the concatenation shows it between n1 and n3.
  rs->MoveNext();
  rs->SetField("Title", "changed");
  rs->Update();
  EXPECT_EQ(rs->Field("title").toText(), "changed");
  EXPECT_EQ(Scalar("select group_concat(title, ',') from News"), "n1,changed,n3");

  rs->MoveNext();
  // On id 3. After Delete the current row can no longer be read, and the next move reaches EOF.
  rs->Delete();
  EXPECT_THROW(rs->Field("title"), Error);
  rs->MoveNext();
  EXPECT_TRUE(rs->EOF_());
  EXPECT_EQ(Scalar("select group_concat(id, ',') from News"), "1,2");
  EXPECT_EQ(rs->RecordCount(), 2);

  // An aliased table writes back too.
  auto aliased = Open("select n.title from [News] as n where n.id = 1", adLockPessimistic);
  // Column 0 is title. Reading it back as TITLE shows that lookups ignore case after an alias and
  // a bracketed table name.
  aliased->SetField(0, "first");
  aliased->Update();
  EXPECT_EQ(aliased->Field("TITLE").toText(), "first");
  EXPECT_EQ(Scalar("select title from News where id = 1"), "first");
}

TEST_F(DataAccess, ReadOnlyRecordSetsRefuseWrites) {
  Fill(1);
  auto readOnly = Open("select * from News");
  // With the default read-only lock, every write call throws.
  EXPECT_THROW(readOnly->SetField("title", "x"), Error);
  EXPECT_THROW(readOnly->AddNew(), Error);
  EXPECT_THROW(readOnly->Update(), Error);
  EXPECT_THROW(readOnly->Delete(), Error);

  auto joined = Open("select News.title, Tags.tag from News join Tags on Tags.news_id = News.id", adLockOptimistic);
  // A join has no single table to write to, so even an optimistic lock refuses AddNew.
  EXPECT_THROW(joined->AddNew(), Error);

  auto executed = conn_->Execute("select * from News");
  // Record sets returned by Execute take no writes.
  EXPECT_THROW(executed->Update(), Error);

  // A view has no row ids: it reads, but takes no writes.
  conn_->Execute("create view Titles as select title from News");
  auto view = Open("select * from Titles", adLockOptimistic);
  EXPECT_EQ(view->Field("title").toText(), "n1");
  EXPECT_EQ(view->FieldCount(), 1);
  EXPECT_THROW(view->AddNew(), Error);

  auto computed = Open("select id, upper(title) as big from News", adLockOptimistic);
  // A computed column has no table column behind it. The write is refused and the stored title
  // stays n1.
  EXPECT_THROW(computed->SetField("big", "x"), Error);
  EXPECT_EQ(Scalar("select title from News"), "n1");
}

TEST_F(DataAccess, BadStatementsRaiseTheDriverMessage) {
  try {
    conn_->Execute("select * from NoSuchTable");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The error text carries both the driver's message and the failing statement.
    EXPECT_NE(std::string(e.what()).find("no such table: NoSuchTable"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("select * from NoSuchTable"), std::string::npos) << e.what();
  }
  Recordset rs;
  EXPECT_THROW(rs.Open("selec * from News", conn_, adOpenKeyset, adLockOptimistic), Error);
  // A failed Open leaves the record set closed.
  EXPECT_FALSE(rs.isOpen());
  try {
    conn_->Execute("insert into News(title) values (NULL)");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("NOT NULL constraint failed: News.title"), std::string::npos) << e.what();
  }
  // A refused write is reported once and dropped, not retried by the next move.
  Fill(1);
  auto rs2 = Open("select * from News", adLockOptimistic);
  // title is NOT NULL, so the change fails at Update. Afterwards the field shows the stored n1
  // again.
  rs2->SetField("title", Variant::Null());
  EXPECT_THROW(rs2->Update(), Error);
  EXPECT_EQ(rs2->Field("title").toText(), "n1");
  EXPECT_NO_THROW(rs2->MoveNext());

  // One statement per call: a second one is refused, not run.
  EXPECT_THROW(conn_->Execute("delete from News; drop table News"), Error);
  // The table still exists, so neither statement of the refused text ran.
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name = 'News'"), "1");
  // A trailing comment is not a second statement. The delete runs and, having no result rows,
  // Execute gives nullptr.
  EXPECT_EQ(conn_->Execute("delete from News; -- all"), nullptr);
}

TEST_F(DataAccess, FieldNamesIgnoreLetterCase) {
  Fill(1);
  auto rs = Open("select * from News", adLockOptimistic);
  // select * gives the six News columns, with title at index 1.
  EXPECT_EQ(rs->FieldCount(), 6);
  EXPECT_EQ(rs->FieldName(1), "title");
  EXPECT_EQ(rs->FieldIndex("TiTlE"), 1);
  EXPECT_EQ(rs->Field("TITLE").toText(), "n1");
  EXPECT_EQ(rs->Field("title").toText(), rs->Field(1).toText());
  try {
    rs->Field("nosuch");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The error for an unknown field names the field that was asked for.
    EXPECT_NE(std::string(e.what()).find("nosuch"), std::string::npos) << e.what();
  }
  // Index 6 is one past the last column.
  EXPECT_THROW(rs->Field(6), Error);
  EXPECT_FALSE(rs->FieldIndex("zefra_rowid_"));
}

TEST_F(DataAccess, DatesRoundTripAsDates) {
  Fill(2);
  const Date when = Date::FromParts(2009, 1, 2, 3, 4, 5);
  auto rs = Open("select * from News order by id", adLockOptimistic);
  rs->SetField("addtime", when);
  rs->MoveNext();  // writes the change
  // A date given as text is parsed and stored in the same form as a Date. For example, "2010-5-6"
  // becomes "2010-05-06 00:00:00".
  rs->SetField("addtime", "2010-5-6");
  rs->Update();
  EXPECT_EQ(rs->Field("addtime").type(), Variant::Type::Date);
  EXPECT_EQ(Scalar("select group_concat(addtime, ',') from News"), "2009-01-02 03:04:05,2010-05-06 00:00:00");

  rs->MoveFirst();
  EXPECT_EQ(rs->Field("addtime").type(), Variant::Type::Date);
  EXPECT_EQ(rs->Field("addtime").toDate(), when);
  EXPECT_EQ(rs->Field("note").type(), Variant::Type::Null);
  // Text that does not parse as a date throws TypeMismatch rather than being stored.
  EXPECT_THROW(rs->SetField("addtime", "not a date"), TypeMismatch);

  // The Access-style date literal compares with the stored text.
  EXPECT_EQ(Scalar("select count(*) from News where addtime > #2009-1-2 3:04:04# and addtime < #2010-1-1#"), "1");
}

TEST_F(DataAccess, NocaseColumnsCompareWithoutLetterCase) {
  conn_->Execute("insert into News(title, note) values ('Hello World', 'Hello World')");
  // title was declared COLLATE NOCASE but note was not, so only the title comparison ignores
  // letter case.
  EXPECT_EQ(Scalar("select count(*) from News where title = 'HELLO world'"), "1");
  EXPECT_EQ(Scalar("select count(*) from News where note = 'HELLO world'"), "0");
}

TEST_F(DataAccess, ObjectsAreReachableByName) {
  Fill(25);
  // Components are created by name, without regard to letter case; compare "ADODB.Recordset"
  // below.
  ObjectPtr conn(LocalComponents::instance().create("adodb.connection"));
  ASSERT_TRUE(conn);
  conn->call("Open", {Variant(path_)});
  Variant executed = conn->call("Execute", {Variant("select top 1 title from News order by id desc")});
  ASSERT_TRUE(executed.isObject());
  EXPECT_EQ(executed.toObject()->call("Fields", {Variant(0)}).toText(), "n25");
  // A query returns a record-set object, and a statement with no rows returns Empty.
  EXPECT_TRUE(conn->call("Execute", {Variant("update News set hits = 1")}).isEmpty());

  ObjectPtr rs(LocalComponents::instance().create("ADODB.Recordset"));
  ASSERT_TRUE(rs);
  rs->call("Open", {Variant("select * from News order by id"), Variant(conn), Variant(1), Variant(3)});
  rs->put("PageSize", Variant(10));
  EXPECT_EQ(rs->get("PageCount").toInteger(), 3);
  rs->put("AbsolutePage", Variant(3));
  EXPECT_EQ(rs->get("AbsolutePage").toInteger(), 3);
  // Page 3 of 10-row pages starts at id 21.
  EXPECT_EQ(rs->call("Fields", {Variant("ID")}).toInteger(), 21);
  EXPECT_EQ(rs->get("RecordCount").toInteger(), 25);
  EXPECT_EQ(rs->get("FieldCount").toInteger(), 6);
  EXPECT_EQ(rs->call("FieldName", {Variant(2)}).toText(), "hits");
  rs->call("SetField", {Variant("title"), Variant("via name")});
  rs->call("Update", {});
  rs->call("AddNew", {});
  rs->call("SetField", {Variant(1), Variant("added")});
  rs->call("Update", {});
  // Update first writes the title of id 21. AddNew then adds id 26, and the record set stays on
  // that new row.
  EXPECT_EQ(rs->call("Fields", {Variant("id")}).toInteger(), 26);
  EXPECT_FALSE(rs->get("EOF").toBool());
  rs->call("MoveFirst", {});
  EXPECT_FALSE(rs->get("BOF").toBool());
  EXPECT_EQ(rs->call("Fields", {Variant("title")}).toText(), "n1");
  rs->call("Close", {});
  EXPECT_EQ(Scalar("select title from News where id = 21"), "via name");
  // Open throws when its second argument is not a connection object.
  EXPECT_THROW(rs->call("Open", {Variant("select 1"), Variant("not a connection")}), Error);
}

// Two connections on one file insert at once; each record set reads back the row its own insert made.
TEST_F(DataAccess, ConcurrentInsertsReadBackTheirOwnRows) {
  constexpr int kRows = 50;
  std::vector<std::vector<std::string>> readBack(2);
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      // Each thread opens its own connection on the same file. It reads title and id right after
      // Update, and the checks below confirm that the id points at that thread's own row.
      auto own = std::make_shared<Connection>();
      own->Open(path_);
      for (int i = 0; i < kRows; ++i) {
        Recordset rs;
        rs.Open("select * from News where 1 = 0", own, adOpenKeyset, adLockOptimistic);
        rs.AddNew();
        rs.SetField("title", "w" + std::to_string(w) + "-" + std::to_string(i));
        rs.Update();
        readBack[w].push_back(rs.Field("title").toText() + "#" + rs.Field("id").toText());
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(readBack[w].size(), static_cast<std::size_t>(kRows));
    for (int i = 0; i < kRows; ++i) {
      const std::string title = "w" + std::to_string(w) + "-" + std::to_string(i);
      const std::string& got = readBack[w][static_cast<std::size_t>(i)];
      EXPECT_EQ(got.substr(0, got.find('#')), title);
      EXPECT_EQ(Scalar("select title from News where id = " + got.substr(got.find('#') + 1)), title);
    }
  }
}

// Statements are reused from the connection's cache; one run again after its table changed sees the change.
TEST_F(DataAccess, ARepeatedStatementSeesColumnsAddedMeanwhile) {
  Fill(1);
  EXPECT_EQ(Open("select * from News")->FieldCount(), 6);
  EXPECT_EQ(conn_->Execute("select * from News")->FieldCount(), 6);
  // The new column has the default "d", so the existing row reads "d" through a statement that was
  // cached before the change.
  conn_->AddColumn("News", {"item_x", ColumnKind::kText, "d"});
  auto rs = Open("select * from News");
  EXPECT_EQ(rs->FieldCount(), 7);
  EXPECT_EQ(rs->Field("item_x").toText(), "d");
  EXPECT_EQ(conn_->Execute("select * from News")->FieldCount(), 7);
  EXPECT_EQ(Open("select * from News where 1 = 0")->FieldCount(), 7);  // an empty answer still has its columns
  // Adding a second column, this time with no default, must raise the count again.
  conn_->AddColumn("News", {"item_y", ColumnKind::kInteger, {}});
  EXPECT_EQ(Open("select * from News where 1 = 0")->FieldCount(), 8);
}

TEST_F(DataAccess, BoundValuesStayValues) {
  // Run and QueryValue bind their arguments, so quotes, semicolons and comment marks stay part of
  // the value.
  conn_->Run("insert into News(title, hits) values (?, ?)", {Variant("it's; --"), Variant(3)});
  // The NOCASE title lets "IT'S" match the stored "it's".
  EXPECT_EQ(conn_->QueryValue("select hits from News where title = ?", {Variant("IT'S; --")})->toInteger(), 3);
  // No row matches, so QueryValue returns an empty optional.
  EXPECT_FALSE(conn_->QueryValue("select hits from News where title = ?", {Variant("x' or '1'='1")}).has_value());
  EXPECT_TRUE(conn_->HasTable("news"));
  // Table and column checks ignore letter case.
  EXPECT_TRUE(conn_->HasColumn("NEWS", "Title"));
  EXPECT_FALSE(conn_->HasColumn("News", "nothing"));
}

TEST_F(DataAccess, TransactionsCommitOrRollBackWhole) {
  conn_->RunInTransaction([&] { conn_->Run("insert into News(title) values ('kept')"); });
  EXPECT_THROW(conn_->RunInTransaction([&] {
    conn_->Run("insert into News(title) values ('dropped')");
    // The NULL title breaks NOT NULL. The exception leaves RunInTransaction, and the earlier
    // 'dropped' insert is rolled back with it.
    conn_->Run("insert into News(title) values (NULL)");
  }),
               Error);
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Scalar("select group_concat(title, ',') from News"), "kept");
}

TEST_F(DataAccess, ClosingTheConnectionStopsItsRecordSets) {
  Fill(3);
  auto rs = Open("select * from News order by id");
  conn_->Close();
  // Closing the connection makes its open record sets throw, as well as the connection itself.
  EXPECT_THROW(rs->MoveNext(), Error);
  EXPECT_THROW(conn_->Execute("select 1"), Error);
  conn_->Open(path_);
  EXPECT_THROW(rs->MoveNext(), Error);  // a reopened connection is not the one the rows came from
  EXPECT_EQ(Scalar("select count(*) from News"), "3");
}

// Statements are kept by their text and lent out whole: a statement in use is never shared.
TEST(StatementCache, ReusesIdleStatementsAndNeverSharesOneInUse) {
  struct Counted : DriverStatement {
    // A fake statement that only counts its Reset calls and otherwise does nothing.
    explicit Counted(std::string sql) : sql_(std::move(sql)) {}
    const std::string& text() const override { return sql_; }
    void Bind(int, const Variant&, bool) override {}
    bool Step() override { return false; }
    void Reset() noexcept override { ++resets; }
    int ColumnCount() const override { return 0; }
    ColumnInfo Column(int) const override { return {}; }
    Variant Value(int) const override { return {}; }
    std::string sql_;
    int resets = 0;
  };
  int prepared = 0;
  // The factory counts prepares. The second argument caps idle statements: after three returns
  // below, only two stay idle.
  auto cache = std::make_shared<StatementCache>(
      [&](std::string_view sql) {
        ++prepared;
        return std::make_unique<Counted>(std::string(sql));
      },
      2);

  DriverStatement* first = nullptr;
  {
    auto a = cache->Acquire("select 1");
    // The lease ends at the closing brace, which returns the statement to the cache.
    first = &*a;
  }
  {
    auto again = cache->Acquire("select 1");
    EXPECT_EQ(&*again, first);
    EXPECT_EQ(static_cast<Counted&>(*again).resets, 1);  // came back reset
    // The first statement is still out as again, so this one is prepared anew and prepared reaches
    // 2.
    auto second = cache->Acquire("select 1");
    EXPECT_NE(&*second, first);  // the first is still lent out
  }
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(cache->idleCount(), 1u);  // one idle copy per text

  // Each lease returns at the end of its statement. Idle statements go from {1} to {1,2}, then
  // {2,3}, then {3,4}, and prepared reaches 5.
  for (const char* sql : {"select 2", "select 3", "select 4"}) cache->Acquire(sql);
  EXPECT_EQ(cache->idleCount(), 2u);  // the least recently returned went first
  // select 4 is still idle, so nothing is prepared.
  cache->Acquire("select 4");
  EXPECT_EQ(prepared, 5);
  // select 1 was dropped when select 3 came back, so it must be prepared again.
  cache->Acquire("select 1");
  EXPECT_EQ(prepared, 6);

  // A lease that outlives its cache just drops its statement.
  auto orphan = cache->Acquire("select 5");
  cache.reset();
  EXPECT_NO_THROW(orphan.reset());
}

TEST_F(DataAccess, CatalogKeepsColumnDescriptions) {
  Catalog catalog(conn_);
  EXPECT_EQ(catalog.ColumnDescription("News", "title"), "");
  catalog.SetColumnDescription("News", "item_title", "标题");
  // Names match without letter case, so this replaces the first description rather than adding a
  // row. An unknown column gives an empty string.
  catalog.SetColumnDescription("NEWS", "ITEM_TITLE", "新闻标题");
  EXPECT_EQ(catalog.ColumnDescription("news", "Item_Title"), "新闻标题");
  EXPECT_EQ(catalog.ColumnDescription("News", "item_other"), "");
  EXPECT_EQ(Scalar("select count(*) from zefra_column_description"), "1");
}

}  // namespace
}  // namespace zefra::host
