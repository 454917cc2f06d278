#include "host/data/recordset.h"

#include <map>
#include <utility>

#include "host/data/sql_dialect.h"
#include "host/data/table_reads.h"
#include "host/log.h"

namespace zefra::host {
namespace {

// The name of the hidden column that carries each row's id on a writable record set.
constexpr std::string_view kRowIdAlias = "zefra_rowid_";
constexpr std::int64_t kPosBof = -2;
constexpr std::int64_t kPosEof = -3;

// A statement without its closing semicolon and blanks, so that it can be wrapped in another.
std::string WithoutTerminator(std::string sql) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\t' || sql.back() == '\r' ||
                          sql.back() == '\n')) {
    sql.pop_back();
  }
  return sql;
}

}  // namespace

struct Recordset::Impl {
  enum class Edit { None, Change, Add };
  using Values = std::vector<std::pair<int, Variant>>;  // (field index, or -1 for the row id; value)

  ConnectionPtr conn;
  std::uint64_t serial = 0;  // the connection's openSerial when the record set was opened
  std::string sql;           // as run, the hidden row id column included
  BoundValues params;        // bound to sql's marks on every run (a jump, a count)
  std::optional<SingleTableSelect> target;  // set when the rows carry their row id
  std::string rowIdColumn;                  // the target's row id column
  bool writable = false;
  // The statement's column facts; the record set shows the first `visible` (a hidden row id
  // column comes last on a writable one).
  std::shared_ptr<const std::vector<ColumnInfo>> columns;
  std::size_t visible = 0;
  StatementCache::Lease stmt;  // the live cursor; empty once its rows are used up
  // The current row's values, each read from `rowSource` when first asked for: a statement
  // "SELECT *" of which a page shows two columns copies two. `rowSource` is the cursor while it
  // stands on the row, and null once the row's unread values can no longer be read.
  mutable std::vector<Variant> row;
  mutable std::vector<char> loaded;  // per value of `row`: read yet
  const DriverStatement* rowSource = nullptr;
  std::int64_t rowId = 0;
  std::int64_t next = 0;  // index of the row the cursor delivers next
  bool onRow = false;
  bool bof = false;
  bool eof = true;
  bool deleted = false;
  Edit edit = Edit::None;
  std::map<int, Variant> pending;
  std::optional<std::int64_t> count;
  // While the thread's TableReads collects rows: the result column read from a table's Id, and that table.
  int idColumn = -1;
  std::string idTable;

  void CheckConnection() const {
    if (conn->openSerial() != serial) throw Error("the connection of the record set was closed");
  }

  const ColumnInfo& Column(std::size_t index) const { return (*columns)[index]; }

  // A value of the current row (REQUIRES: onRow, index < visible).
  const Variant& Value(std::size_t index) const {
    if (!loaded[index]) {
      if (!rowSource) throw Error("the values of the record set's current row can no longer be read");
      CheckConnection();
      row[index] = rowSource->Value(static_cast<int>(index));
      loaded[index] = 1;
    }
    return row[index];
  }

  StatementCache::Lease Prepare(const std::string& text) const {
    CheckConnection();
    return conn->Acquire(text);
  }

  // The record set's own statement, or one wrapping it, with its values bound.
  StatementCache::Lease PrepareOwn(const std::string& text) const {
    auto s = Prepare(text);
    BindAll(*s, params);
    return s;
  }

  std::string Quoted(std::string_view name) const { return conn->driver().QuoteName(name); }

  // The first step comes before the columns are read: it compiles again a
  // statement whose tables changed since it was cached.
  void Start(StatementCache::Lease first) {
    stmt = std::move(first);
    CheckConnection();
    const bool hasRow = stmt->Step();
    columns = stmt->Columns();
    visible = columns->size() - (target && !columns->empty() ? 1 : 0);
    // A view passes its columns through from other tables: it can be read, not written.
    writable = target.has_value();
    for (std::size_t i = 0; i < visible && writable; ++i) {
      if (!Column(i).table.empty() && !EqualsNoCase(Column(i).table, target->table)) writable = false;
    }
    if (TableReads::CollectingRows()) NoteRowSource();
    if (hasRow) {
      ReadRow(*stmt, true);
      ++next;
    } else {
      AtEnd();
    }
    bof = eof;
  }

  void NoteRowSource() {
    for (std::size_t i = 0; i < visible; ++i) {
      if (!Column(i).table.empty() && EqualsNoCase(Column(i).origin, "Id")) {
        idColumn = static_cast<int>(i);
        idTable = ToLowerAscii(Column(i).table);
        break;
      }
    }
    TableReads::NoteRowSource(sql, idTable);
  }

  void AtEnd() {
    rowSource = nullptr;
    stmt.reset();  // ends the read transaction
    row.clear();
    onRow = deleted = false;
    eof = true;
  }

  // Takes the row `from` stands on: its values are read when asked for while `from` stays on it
  // (`lazy`, for the cursor itself), else now.
  void ReadRow(const DriverStatement& from, bool lazy) {
    row.assign(visible, Variant());
    loaded.assign(visible, 0);
    rowSource = &from;
    if (!lazy) {
      for (std::size_t i = 0; i < visible; ++i) Value(i);
      rowSource = nullptr;
    }
    if (target) rowId = from.Value(static_cast<int>(visible)).toInteger();
    if (idColumn >= 0 && TableReads::CollectingRows()) {
      TableReads::NoteRow(idTable, Value(static_cast<std::size_t>(idColumn)).toInteger());
    }
    onRow = true;
    eof = bof = deleted = false;
  }

  void Advance() {
    if (stmt) CheckConnection();
    rowSource = nullptr;  // the step leaves the row, or fails
    if (stmt && stmt->Step()) {
      ReadRow(*stmt, true);
      ++next;
      return;
    }
    AtEnd();
  }

  // Runs the statement again from row `offset` (0-based).
  void Rerun(std::int64_t offset) {
    rowSource = nullptr;
    stmt.reset();
    stmt = PrepareOwn(offset > 0 ? conn->driver().WithOffset(sql, offset) : sql);
    next = offset;
    bof = false;
    Advance();
  }

  void MoveBeforeFirst() {
    rowSource = nullptr;
    stmt.reset();
    row.clear();
    next = 0;
    onRow = eof = deleted = false;
    bof = true;
  }

  std::int64_t Position() const { return onRow ? next - 1 : (eof ? next : -1); }

  const ColumnInfo& ColumnAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= visible) {
      throw Error("field index " + std::to_string(index) + " is out of range (" + std::to_string(visible) +
                  " fields)");
    }
    return Column(static_cast<std::size_t>(index));
  }

  void RequireWritable() const {
    if (!writable) throw Error("the record set is read-only: " + sql);
  }

  void RequireRow() const {
    if (!onRow) throw Error("no current record: the record set is at BOF or EOF");
    if (deleted) throw Error("the current record has been deleted");
  }

  // The statement with the values bound, not yet run.
  StatementCache::Lease Bound(const std::string& text, const Values& values) const {
    auto s = Prepare(text);
    int i = 0;
    for (const auto& [column, value] : values) {
      s->Bind(++i, value, column >= 0 && Column(static_cast<std::size_t>(column)).isDate);
    }
    return s;
  }

  void Run(const std::string& text, const Values& values) {
    conn->Stamped(text, [&] {
      auto s = Bound(text, values);
      while (s->Step()) {
      }
    });
  }

  // The insert returns the id of the row it made, so that the row read back is
  // this statement's own whatever else runs on the connection.
  void Insert(const Values& values) {
    const std::string table = Quoted(target->table);
    std::string names, marks;
    for (const auto& [column, value] : values) {
      names += (names.empty() ? "" : ", ") + Quoted(Column(static_cast<std::size_t>(column)).origin);
      marks += marks.empty() ? "?" : ", ?";
    }
    const std::string text = (values.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                             : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")") +
                             " RETURNING " + rowIdColumn;
    std::int64_t id = 0;
    conn->Stamped(text, [&] {
      auto s = Bound(text, values);
      if (!s->Step()) throw Error("the insert into " + target->table + " gave no row id");
      id = s->Value(0).toInteger();
      while (s->Step()) {
      }
    });
    Reread(id);
  }

  void Change(Values values) {
    std::string assignments;
    for (const auto& [column, value] : values) {
      assignments += (assignments.empty() ? "" : ", ") +
                     Quoted(Column(static_cast<std::size_t>(column)).origin) + " = ?";
    }
    values.emplace_back(-1, static_cast<long long>(rowId));
    Run("UPDATE " + Quoted(target->table) + " SET " + assignments + " WHERE " + rowIdColumn + " = ?",
        values);
    Reread(rowId);
  }

  // Reads a written row back, so that defaults and generated ids show.
  void Reread(std::int64_t id) {
    const std::string text = "SELECT " + target->selectList + ", " + rowIdColumn + " AS " + std::string(kRowIdAlias) +
                             " FROM " + target->source + " WHERE " + rowIdColumn + " = ?";
    auto s = Bound(text, {{-1, Variant(static_cast<long long>(id))}});
    if (!s->Step()) throw Error("the row written to " + target->table + " can no longer be read");
    ReadRow(*s, false);
  }

  // A failed write drops the edit: the caller has the error, and later moves must not repeat it.
  void WritePending() {
    const Edit writing = std::exchange(edit, Edit::None);
    const auto changes = std::exchange(pending, {});
    const Values values(changes.begin(), changes.end());
    if (writing == Edit::Add) {
      count.reset();
      Insert(values);
    } else if (writing == Edit::Change && !values.empty()) {
      Change(values);
    }
  }
};

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

Recordset::Impl& Recordset::impl() const {
  if (!impl_) throw Error("the record set is closed");
  return *impl_;
}

void Recordset::Open(std::string_view sql, const ConnectionPtr& connection, int cursorType, int lockType,
                     BoundValues values) {
  if (!connection || !connection->isOpen()) throw Error("a record set needs an open connection");
  Close();
  auto impl = std::make_unique<Impl>();
  impl->conn = connection;
  impl->serial = connection->openSerial();
  impl->sql = WithoutTerminator(TranslateSql(sql, connection->driver().dialect()));
  impl->params = std::move(values);
  StatementCache::Lease first;
  if (lockType == adLockOptimistic || lockType == adLockPessimistic) {
    impl->target = ParseSingleTableSelect(impl->sql);
    if (impl->target) impl->rowIdColumn = connection->driver().RowIdColumn(impl->target->table);
    if (impl->rowIdColumn.empty()) impl->target.reset();
  }
  if (impl->target) {
    std::string withRowId = impl->sql;
    withRowId.insert(impl->target->fromPos, ", " + impl->rowIdColumn + " AS " + std::string(kRowIdAlias) + " ");
    try {
      first = connection->Acquire(withRowId);
      impl->sql = std::move(withRowId);
    } catch (const Error& error) {
      // A table without row ids (or a view) is read like any other statement, read-only.
      Log(LogLevel::kDebug, "record set opened read-only: " + std::string(error.what()));
      impl->target.reset();
    }
  }
  if (!first) first = connection->Acquire(impl->sql);
  BindAll(*first, impl->params);
  impl->Start(std::move(first));
  impl_ = std::move(impl);
}

void Recordset::Adopt(ConnectionPtr connection, std::string sql, BoundValues values, StatementCache::Lease statement) {
  Close();
  auto impl = std::make_unique<Impl>();
  impl->params = std::move(values);
  impl->serial = connection->openSerial();
  impl->conn = std::move(connection);
  impl->sql = WithoutTerminator(std::move(sql));
  impl->Start(std::move(statement));
  impl_ = std::move(impl);
}

void Recordset::Close() { impl_.reset(); }

bool Recordset::isOpen() const { return impl_ != nullptr; }

bool Recordset::EOF_() const { return impl().eof; }

bool Recordset::BOF() const { return impl().bof; }

void Recordset::MoveNext() {
  auto& m = impl();
  m.WritePending();
  if (m.eof) throw Error("no current record: MoveNext past the end of the record set");
  if (m.bof) {
    m.Rerun(0);
  } else {
    m.Advance();
  }
}

void Recordset::MoveFirst() {
  auto& m = impl();
  m.WritePending();
  m.Rerun(0);
}

void Recordset::Move(std::int64_t rows) {
  auto& m = impl();
  m.WritePending();
  if (rows == 0) return;
  const std::int64_t target = m.Position() + rows;
  if (target < 0) {
    m.MoveBeforeFirst();
  } else if (rows > 0 && m.onRow) {
    for (std::int64_t i = 0; i < rows && !m.eof; ++i) m.Advance();
  } else {
    m.Rerun(target);
  }
}

std::int64_t Recordset::RecordCount() {
  auto& m = impl();
  if (!m.count) {
    auto s = m.PrepareOwn("SELECT COUNT(*) FROM (\n" + m.sql + "\n) AS zefra_counted");
    if (!s->Step()) throw Error("no count of the rows of " + m.sql);
    m.count = s->Value(0).toInteger();
  }
  return *m.count;
}

void Recordset::setPageSize(std::int64_t size) {
  if (size < 1) throw Error("PageSize must be at least 1");
  pageSize_ = size;
}

std::int64_t Recordset::PageCount() { return (RecordCount() + pageSize_ - 1) / pageSize_; }

std::int64_t Recordset::AbsolutePage() const {
  const auto& m = impl();
  if (m.onRow) return (m.next - 1) / pageSize_ + 1;
  return m.eof ? kPosEof : kPosBof;
}

void Recordset::setAbsolutePage(std::int64_t page) {
  if (page < 1) throw Error("AbsolutePage must be at least 1");
  auto& m = impl();
  m.WritePending();
  m.Rerun((page - 1) * pageSize_);
}

std::int64_t Recordset::AbsolutePosition() const {
  const auto& m = impl();
  return m.onRow ? m.next : 0;
}

int Recordset::FieldCount() const { return static_cast<int>(impl().visible); }

std::string Recordset::FieldName(int index) const { return impl().ColumnAt(index).name; }

std::optional<int> Recordset::FieldIndex(std::string_view name) const {
  const auto& m = impl();
  for (std::size_t i = 0; i < m.visible; ++i) {
    if (EqualsNoCase(m.Column(i).name, name)) return static_cast<int>(i);
  }
  return std::nullopt;
}

Variant Recordset::Field(std::string_view name) const {
  auto index = FieldIndex(name);
  if (!index) throw Error("the record set has no field named '" + std::string(name) + "'");
  return Field(*index);
}

Variant Recordset::Field(int index) const {
  const auto& m = impl();
  m.ColumnAt(index);
  if (auto it = m.pending.find(index); it != m.pending.end()) return it->second;
  if (m.edit == Impl::Edit::Add) return Variant::Null();
  m.RequireRow();
  return m.Value(static_cast<std::size_t>(index));
}

void Recordset::SetField(std::string_view name, const Variant& value) {
  auto index = FieldIndex(name);
  if (!index) throw Error("the record set has no field named '" + std::string(name) + "'");
  SetField(*index, value);
}

void Recordset::SetField(int index, const Variant& value) {
  auto& m = impl();
  m.RequireWritable();
  const ColumnInfo& column = m.ColumnAt(index);
  if (column.origin.empty()) throw Error("the field '" + column.name + "' is computed and cannot be written");
  // A date column takes dates only: text that is no date fails here, not at Update.
  Variant stored = column.isDate && !value.isBlank() ? Variant(value.toDate()) : value;
  if (m.edit == Impl::Edit::None) {
    m.RequireRow();
    m.edit = Impl::Edit::Change;
  }
  m.pending[index] = std::move(stored);
}

void Recordset::AddNew() {
  auto& m = impl();
  m.RequireWritable();
  m.WritePending();
  m.edit = Impl::Edit::Add;
}

void Recordset::Update() {
  auto& m = impl();
  m.RequireWritable();
  m.WritePending();
}

void Recordset::Delete() {
  auto& m = impl();
  m.RequireWritable();
  const bool adding = m.edit == Impl::Edit::Add;
  m.edit = Impl::Edit::None;
  m.pending.clear();
  if (adding) return;
  m.RequireRow();
  m.Run("DELETE FROM " + m.Quoted(m.target->table) + " WHERE " + m.rowIdColumn + " = ?",
        {{-1, Variant(static_cast<long long>(m.rowId))}});
  m.deleted = true;
  m.count.reset();
}

const DispatchTable& Recordset::dispatchTable() const {
  using Args = std::span<Variant>;
  using Rs = Recordset;
  auto action = [](void (Rs::*fn)()) {
    return std::function<Variant(Rs&, Args)>([fn](Rs& rs, Args) {
      (rs.*fn)();
      return Variant();
    });
  };
  // A number picks a field by its 0-based index, anything else by name.
  auto field = [](Rs& rs, const Variant& key) {
    return key.isNumber() ? rs.Field(static_cast<int>(key.toInteger())) : rs.Field(key.toText());
  };
  static const DispatchTable table =
      DispatchBuilder<Rs>("Recordset")
          .method("Open",
                  [](Rs& rs, Args args) {
                    auto connection = std::dynamic_pointer_cast<Connection>(ArgumentOrEmpty(args, 1).toObject());
                    if (!connection) throw Error("Recordset.Open needs a Connection object");
                    const Variant& cursor = ArgumentOrEmpty(args, 2);
                    const Variant& lock = ArgumentOrEmpty(args, 3);
                    rs.Open(ArgumentOrEmpty(args, 0).toText(), connection,
                            cursor.isBlank() ? adOpenForwardOnly : static_cast<int>(cursor.toInteger()),
                            lock.isBlank() ? adLockReadOnly : static_cast<int>(lock.toInteger()));
                    return Variant();
                  })
          .property("EOF", [](Rs& rs) { return Variant(rs.EOF_()); })
          .property("BOF", [](Rs& rs) { return Variant(rs.BOF()); })
          .method("MoveNext", action(&Rs::MoveNext))
          .method("MoveFirst", action(&Rs::MoveFirst))
          .method("Move",
                  [](Rs& rs, Args args) {
                    rs.Move(ArgumentOrEmpty(args, 0).toInteger());
                    return Variant();
                  })
          .method("Close", action(&Rs::Close))
          .method("AddNew", action(&Rs::AddNew))
          .method("Update", action(&Rs::Update))
          .method("Delete", action(&Rs::Delete))
          .property("RecordCount", [](Rs& rs) { return Variant(rs.RecordCount()); })
          .property(
              "PageSize", [](Rs& rs) { return Variant(rs.PageSize()); },
              [](Rs& rs, const Variant& v) { rs.setPageSize(v.toInteger()); })
          .property("PageCount", [](Rs& rs) { return Variant(rs.PageCount()); })
          .property(
              "AbsolutePage", [](Rs& rs) { return Variant(rs.AbsolutePage()); },
              [](Rs& rs, const Variant& v) { rs.setAbsolutePage(v.toInteger()); })
          .property("AbsolutePosition", [](Rs& rs) { return Variant(rs.AbsolutePosition()); })
          .property("FieldCount", [](Rs& rs) { return Variant(rs.FieldCount()); })
          .method("Fields", [field](Rs& rs, Args args) { return field(rs, ArgumentOrEmpty(args, 0)); })
          .method("FieldName",
                  [](Rs& rs, Args args) {
                    return Variant(rs.FieldName(static_cast<int>(ArgumentOrEmpty(args, 0).toInteger())));
                  })
          .method("SetField",
                  [](Rs& rs, Args args) {
                    const Variant& key = ArgumentOrEmpty(args, 0);
                    if (key.isNumber()) {
                      rs.SetField(static_cast<int>(key.toInteger()), ArgumentOrEmpty(args, 1));
                    } else {
                      rs.SetField(key.toText(), ArgumentOrEmpty(args, 1));
                    }
                    return Variant();
                  })
          .build();
  return table;
}

ZEFRA_COMPONENT(Recordset, "ADODB.Recordset");

}  // namespace zefra::host
