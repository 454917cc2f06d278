#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/dispatch.h"
#include "host/data/driver_connection.h"
#include "host/data/statement_cache.h"
#include "host/data/table_spec.h"

namespace zefra::host {

class Recordset;
class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
// The table of change stamps (see Connection::StampChanges): TableName (lower case), Stamp.
inline constexpr const char* kChangeStampsTable = "ChangeStamps";
// Values bound to a statement's "?" marks, in order; never spliced into its text.
using BoundValues = std::vector<Variant>;

// An open database, as the host's connection object ("ADODB.Connection"),
// over one driver (host/data/sqlite, host/data/postgresql). Statements from the classes arrive
// in the original dialect and are translated here; every statement is prepared
// once and then reused from the connection's statement cache.
//
// Threads: a connection and the record sets opened on it belong to one thread
// at a time (the server keeps one connection per request thread). Nothing in
// it may be used by two threads at once; hand it over only between requests.
// Ownership: held through a ConnectionPtr; each record set keeps its
// connection alive. Close makes the record sets of the connection unusable.
// Binds `values` to the statement's "?" marks 1, 2, ... in order.
void BindAll(DriverStatement& statement, const BoundValues& values);

class Connection : public Dispatchable {
 public:
  Connection() = default;
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Accepts a "postgresql://" address, a file path, "sqlite:<path>", or a
  // string holding "Data Source=<path>". An SQLite file must exist: a file is
  // only made by Create.
  // Throws zefra::Error with the driver's message when the file cannot be opened.
  void Open(std::string_view connectionString);
  // Opens it only to ask for its data version (dataVersion): cheaper in time and memory.
  void OpenToWatch(std::string_view connectionString);
  // Opens the database file at path, making an empty one when there is none;
  // for the code that lays down a schema.
  static ConnectionPtr Create(std::string_view path);
  // Whether SQLite databases opened from now on read their pages through a mapping of the file
  // (the default): less copying, but the mapped pages count in the process's resident memory,
  // which a server of thousands of small sites keeps low instead. Any thread may call.
  static void MapDatabaseFiles(bool map);
  bool isOpen() const { return driver_ != nullptr; }
  void Close();
  // Keeps at most `count` prepared statements idle for reuse from now on (default
  // StatementCache::kDefaultCapacity): each holds memory, which a server of many small sites
  // spares. REQUIRES: open, no statement lent out.
  void KeepStatements(std::size_t count);
  const std::string& path() const { return path_; }

  // A statement that returns rows gives a forward record set; any other runs
  // and gives null. One statement only: text after it is refused. `values`
  // are bound to its "?" marks in order.
  std::shared_ptr<Recordset> Execute(std::string_view sql, const BoundValues& values = {});
  // Prepares a statement as Execute takes it, without running it (so reading no row), and keeps
  // it for reuse: throws zefra::Error, as Execute would, for a table or column not there.
  void Compile(std::string_view sql);
  // Runs several statements (schema scripts); no translation, nothing cached.
  void ExecuteScript(std::string_view sql);
  // The row id of the latest insert on this connection and the rows the latest
  // statement changed. Only meaningful on the thread that ran the statement.
  std::int64_t lastInsertRowId() const;
  int changes() const;
  // Moves on once any other connection or process has committed a change
  // since the previous call; see DriverConnection::DataVersion.
  std::int64_t dataVersion();

  // ---- The engine's own statements: written in the driver's dialect (no
  // translation), values bound to the "?" marks in order, never spliced.
  // The first column of the first row; nothing when there is no row.
  std::optional<Variant> QueryValue(std::string_view sql, const BoundValues& values = {});
  // Runs the statement; rows it gives are skipped.
  void Run(std::string_view sql, const BoundValues& values = {});

  // ---- Change stamps, for caches that keep what they built from a table until
  // it changes (the server's ChangeWatch). Once StampChanges is on, every
  // write through this connection gives each table it names a fresh stamp in
  // the ChangeStamps table, committed with the write: at the commit of the
  // open transaction, or in a transaction of the write's own. A change made
  // without stamps (another program, a script, a restore) tells a watcher
  // only that something changed.
  // Turns stamping on when the database has the ChangeStamps table; false when it has not.
  bool StampChanges();
  // Runs `step`, which runs the statement `sql` on this connection, stamped as above.
  template <class Step>
  void Stamped(std::string_view sql, Step&& step) {
    if (!StampBefore(sql)) {
      step();
      return;
    }
    try {
      step();
      Commit();  // writes the stamps first
    } catch (...) {
      RollbackQuietly();
      throw;
    }
  }

  // ---- Transactions: a write transaction taken at once (BEGIN IMMEDIATE).
  void Begin();
  void Commit();
  // Rolls back when a transaction is open; a failing rollback is logged, not raised.
  void RollbackQuietly() noexcept;
  bool InTransaction() const;
  // Runs work in a transaction: committed when work returns, rolled back when it throws.
  template <class Work>
  void RunInTransaction(Work&& work) {
    Begin();
    try {
      work();
      Commit();
    } catch (...) {
      RollbackQuietly();
      throw;
    }
  }

  // ---- Whole-database copies (backups and restores), safe while other
  // connections, of this process or another, use the database.
  // A consistent copy of the database in the new file `path` (which must not exist).
  void CopyInto(const std::string& path);
  // The database's content replaced by that of the database file `path`.
  void ReplaceFrom(const std::string& path);
  // True when the database passes the driver's integrity check.
  bool IntegrityOk();

  // ---- Schema, declared by the driver in its own dialect.
  void CreateTable(const TableSpec& table);
  void AddColumn(std::string_view table, const ColumnSpec& column);
  bool HasTable(std::string_view name);  // names match without regard to letter case
  bool HasColumn(std::string_view table, std::string_view column);

  // ---- For Recordset
  // A prepared statement of this exact text, from the statement cache.
  StatementCache::Lease Acquire(std::string_view sql);
  // The driver, for its dialect pieces; throws zefra::Error when closed.
  DriverConnection& driver() const;
  // Changes with every Open and Close: a record set sees that its connection was closed.
  std::uint64_t openSerial() const { return openSerial_; }

  const DispatchTable& dispatchTable() const override;

 private:
  void Attach(std::unique_ptr<DriverConnection> driver);
  // Notes the tables a write names; true when it needs a transaction of its own, begun now.
  bool StampBefore(std::string_view sql);
  void WriteStamps();

  std::unique_ptr<DriverConnection> driver_;
  std::shared_ptr<StatementCache> statements_;
  std::string path_;
  std::uint64_t openSerial_ = 0;
  bool stamping_ = false;
  std::set<std::string> stampsDue_;  // tables written in the open transaction, stamped at its commit
};

}  // namespace zefra::host
