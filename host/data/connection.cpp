/*
 * Runs the connection over one driver. Attach gives every open a fresh statement cache, and Open,
 * OpenToWatch and Create differ only in how the driver connection is opened. Script statements
 * pass through TranslateSql (Execute, Compile), while the engine's own go as written (QueryValue,
 * Run); both are leased from the cache, bound in order and stepped. Writes go through Stamped,
 * which notes the tables they name and writes their stamps before the commit. openSerial_ moves on
 * at each open and close.
 */
#include "host/data/connection.h"

#include <random>

#include "host/data/recordset.h"
#include "host/data/sqlite/sqlite_connection.h"
#include "host/data/sql_dialect.h"
#include "host/data/statement_tables.h"
#include "host/data/table_reads.h"
#include "host/log.h"

namespace zefra::host {

Connection::~Connection() { Close(); }

void Connection::Open(std::string_view connectionString) {
  // Refused so that an open driver and its statement cache are never replaced underneath record
  // sets still using them.
  if (driver_) throw Error("the connection is already open (" + path_ + ")");
  Attach(DriverConnection::Open(connectionString, false));
}

void Connection::OpenToWatch(std::string_view connectionString) {
  if (driver_) throw Error("the connection is already open (" + path_ + ")");
  Attach(DriverConnection::OpenToWatch(connectionString));
}

void Connection::MapDatabaseFiles(bool map) { SqliteConnection::MapFiles(map); }

ConnectionPtr Connection::Create(std::string_view path) {
  auto connection = std::make_shared<Connection>();
  connection->Attach(DriverConnection::Open(path, true));
  return connection;
}

void Connection::Attach(std::unique_ptr<DriverConnection> driver) {
  DriverConnection* opened = driver.get();
  driver_ = std::move(driver);
  path_ = driver_->target();
  // The cache prepares through the driver it was made with, captured by pointer.
  statements_ = std::make_shared<StatementCache>([opened](std::string_view sql) { return opened->Prepare(sql); });
  ++openSerial_;
}

void Connection::KeepStatements(std::size_t count) {
  // Replaces the cache outright, so idle statements are dropped; the capacity lasts until the next
  // Attach, which builds a default-sized cache.
  DriverConnection* opened = &driver();
  statements_ =
      std::make_shared<StatementCache>([opened](std::string_view sql) { return opened->Prepare(sql); }, count);
}

void Connection::Close() {
  if (!driver_) return;
  // Idle statements go before the driver; statements still lent to record sets
  // are dropped when those let go of them.
  statements_.reset();
  driver_.reset();
  // Bumped on close as well, so a record set made earlier sees a serial that no longer matches.
  ++openSerial_;
}

DriverConnection& Connection::driver() const {
  if (!driver_) throw Error("the connection is closed");
  return *driver_;
}

StatementCache::Lease Connection::Acquire(std::string_view sql) {
  // Called only for its check: throws on a closed connection before statements_, null after Close,
  // is touched.
  driver();
  TableReads::Note(sql);
  return statements_->Acquire(sql);
}

void BindAll(DriverStatement& statement, const BoundValues& values) {
  int i = 0;
  for (const auto& value : values) statement.Bind(++i, value);
}

void Connection::Compile(std::string_view sql) { Acquire(TranslateSql(sql, driver().dialect())); }

std::shared_ptr<Recordset> Connection::Execute(std::string_view sql, const BoundValues& values) {
  std::string translated = TranslateSql(sql, driver().dialect());
  auto statement = Acquire(translated);
  BindAll(*statement, values);
  // No result columns marks a write or command: it is stepped to the end under stamping and no
  // record set is made.
  if (statement->ColumnCount() == 0) {
    Stamped(translated, [&] {
      while (statement->Step()) {
      }
      // The lease is returned inside the step, before Stamped commits.
      statement.reset();
    });
    return nullptr;
  }
  // A record set holds a shared owner of its connection; the lock gives null for a connection not
  // owned by a shared_ptr, such as one on the stack.
  auto self = std::static_pointer_cast<Connection>(weak_from_this().lock());
  if (!self) throw Error("a connection that returns rows must be shared (std::shared_ptr)");
  auto rs = std::make_shared<Recordset>();
  rs->Adopt(std::move(self), std::move(translated), values, std::move(statement));
  return rs;
}

void Connection::ExecuteScript(std::string_view sql) { driver().ExecuteScript(sql); }

std::int64_t Connection::lastInsertRowId() const { return driver().LastInsertRowId(); }

int Connection::changes() const { return driver().Changes(); }

std::int64_t Connection::dataVersion() { return driver().DataVersion(); }

void Connection::CopyInto(const std::string& path) { driver().CopyInto(path); }

void Connection::ReplaceFrom(const std::string& path) { driver().ReplaceFrom(path); }

bool Connection::IntegrityOk() {
  const auto answer = QueryValue("PRAGMA integrity_check");
  // No row, or any answer other than the single text "ok", counts as a failure.
  return answer && answer->toText() == "ok";
}

std::optional<Variant> Connection::QueryValue(std::string_view sql, const BoundValues& values) {
  std::optional<Variant> value;
  Stamped(sql, [&] {
    // Not translated: these statements are already in the driver's dialect.
    auto statement = Acquire(sql);
    BindAll(*statement, values);
    // Only the first row is stepped; any further rows are left unread.
    if (statement->Step() && statement->ColumnCount() > 0) value = statement->Value(0);
  });
  return value;
}

void Connection::Run(std::string_view sql, const BoundValues& values) {
  Stamped(sql, [&] {
    auto statement = Acquire(sql);
    BindAll(*statement, values);
    while (statement->Step()) {
    }
  });
}

void Connection::Begin() { driver().Begin(); }

void Connection::Commit() {
  // The stamps go into the same transaction as the writes, so the commit makes both visible at
  // once.
  if (!stampsDue_.empty()) WriteStamps();
  driver().Commit();
}

bool Connection::StampChanges() {
  // Looked up on every call, so stamping follows whether the table is there now.
  stamping_ = HasTable(kChangeStampsTable);
  return stamping_;
}

bool Connection::StampBefore(std::string_view sql) {
  // Reads pass untouched. A write adds its tables to stampsDue_; only outside a transaction is one
  // begun here, telling Stamped to commit right after the step, while inside one the stamps wait
  // for the caller's Commit.
  if (!stamping_ || !StatementTables::MayWrite(sql)) return false;
  const auto& named = StatementTables::Kept(sql);
  if (!named.writes) return false;
  stampsDue_.insert(named.tables.begin(), named.tables.end());
  if (InTransaction()) return false;
  Begin();
  return true;
}

// A stamp only has to differ from every earlier one of its table, also from those in a
// backup restored later: a random number rather than a counter that a restore winds back.
void Connection::WriteStamps() {
  // One generator per thread, seeded once from the random device.
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Emptied before writing, so a failure leaves no tables to stamp at a later commit.
  const std::set<std::string> tables = std::exchange(stampsDue_, {});
  try {
    // Leased from the cache directly rather than through Acquire, so the stamps' own insert is not
    // passed to TableReads::Note.
    auto statement = statements_->Acquire(std::string("INSERT INTO ") + kChangeStampsTable +
                                          " (TableName, Stamp) VALUES (?, ?) ON CONFLICT (TableName) DO UPDATE "
                                          "SET Stamp = excluded.Stamp");
    for (const auto& table : tables) {
      // The shift clears the top bit, so the unsigned 64-bit draw fits a signed long long as a
      // non-negative stamp.
      BindAll(*statement, {Variant(table), Variant(static_cast<long long>(random() >> 1))});
      while (statement->Step()) {
      }
      // Reset lets the one prepared insert run again for the next table.
      statement->Reset();
    }
  } catch (const std::exception& error) {
    // The write itself stands: without its stamps, watchers take it for a change of
    // anything (a restored database without the table, for one) and drop all they keep.
    Log(LogLevel::kWarning, "change stamps not written on " + path_ + " (stamping stops): " + error.what());
    stamping_ = false;
  }
}

void Connection::RollbackQuietly() noexcept {
  // Pending stamps belong to the transaction being undone, so they go whether or not the rollback
  // works.
  stampsDue_.clear();
  try {
    // Tests driver_ itself rather than calling driver(), which throws on a closed connection.
    if (driver_ && driver_->InTransaction()) driver_->Rollback();
  } catch (const std::exception& error) {
    // Called while another error is on its way to the caller, which is the one to report.
    // A transaction whose rollback failed stays open until the connection closes.
    Log(LogLevel::kError, "rollback failed on " + path_ + ": " + error.what());
  }
}

bool Connection::InTransaction() const { return driver().InTransaction(); }

void Connection::CreateTable(const TableSpec& table) { driver().CreateTable(table); }

void Connection::AddColumn(std::string_view table, const ColumnSpec& column) { driver().AddColumn(table, column); }

bool Connection::HasTable(std::string_view name) { return driver().HasTable(name); }

bool Connection::HasColumn(std::string_view table, std::string_view column) {
  return driver().HasColumn(table, column);
}

const DispatchTable& Connection::dispatchTable() const {
  using Args = std::span<Variant>;
  // Built once and shared by every connection; scripts reach only Open, Execute and Close.
  static const DispatchTable table =
      DispatchBuilder<Connection>("Connection")
          .method("Open",
                  [](Connection& c, Args args) {
                    c.Open(ArgumentOrEmpty(args, 0).toText());
                    return Variant();
                  })
          .method("Execute",
                  [](Connection& c, Args args) {
                    auto rs = c.Execute(ArgumentOrEmpty(args, 0).toText());
                    // A statement without rows answers the script with an empty variant rather
                    // than an object.
                    return rs ? Variant(ObjectPtr(std::move(rs))) : Variant();
                  })
          .method("Close",
                  [](Connection& c, Args) {
                    c.Close();
                    return Variant();
                  })
          .build();
  return table;
}

ZEFRA_COMPONENT(Connection, "ADODB.Connection");

}  // namespace zefra::host
