#include "host/data/recordset.h"

#include <sqlite3.h>

#include <map>
#include <utility>

#include "host/data/sql_dialect.h"

namespace zefra::host {
namespace {

// The hidden column that carries each row's id on a writable record set.
constexpr std::string_view kRowIdColumn = ", _rowid_ AS zefra_rowid_ ";
constexpr std::int64_t kPosBof = -2;
constexpr std::int64_t kPosEof = -3;

struct Column {
  std::string name;
  std::string origin;  // the table column it reads; empty for an expression
  bool isDate = false;
};

bool IsDateType(const char* declared) {
  return declared && (EqualsNoCase(declared, "DATETIME") || EqualsNoCase(declared, "DATE"));
}

Variant ReadValue(sqlite3_stmt* stmt, int i, bool isDate) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return Variant(static_cast<long long>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(stmt, i));
    case SQLITE_NULL: return Variant::Null();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const std::string_view value(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      if (isDate) {
        if (auto date = ParseDate(value)) return Variant(*date);
      }
      return Variant(value);
    }
  }
}

int BindValue(sqlite3_stmt* stmt, int i, const Variant& value, bool isDate) {
  using T = Variant::Type;
  if (value.type() == T::Empty || value.type() == T::Null || (isDate && value.isBlank())) {
    return sqlite3_bind_null(stmt, i);
  }
  if (isDate || value.type() == T::Date) {
    const std::string text = FormatDateIso(value.toDate());
    return sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  switch (value.type()) {
    case T::Boolean:
    case T::Integer: return sqlite3_bind_int64(stmt, i, value.toInteger());
    case T::Double: return sqlite3_bind_double(stmt, i, value.toDouble());
    default: {
      const std::string text = value.toText();
      return sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
}

// A statement without its closing semicolon and blanks, so that it can be wrapped in another.
std::string WithoutTerminator(std::string sql) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ' || sql.back() == '\t' || sql.back() == '\r' ||
                          sql.back() == '\n')) {
    sql.pop_back();
  }
  return sql;
}

const Variant& Arg(std::span<Variant> args, std::size_t i) {
  static const Variant kMissing;
  return i < args.size() ? args[i] : kMissing;
}

}  // namespace

struct Recordset::Impl {
  enum class Edit { None, Change, Add };
  using Values = std::vector<std::pair<int, Variant>>;  // (field index, or -1 for the row id; value)

  ConnectionPtr conn;
  sqlite3* db = nullptr;  // the handle the statements belong to
  std::string sql;        // as run, the hidden row id column included
  std::optional<SingleTableSelect> target;  // set when the rows carry their row id
  bool writable = false;
  std::vector<Column> columns;
  StatementPtr stmt;  // the live cursor; null once its rows are used up
  std::vector<Variant> row;
  std::int64_t rowId = 0;
  std::int64_t next = 0;  // index of the row the cursor delivers next
  bool onRow = false;
  bool bof = false;
  bool eof = true;
  bool deleted = false;
  Edit edit = Edit::None;
  std::map<int, Variant> pending;
  std::optional<std::int64_t> count;

  void CheckConnection() const {
    if (conn->handle() != db) throw Error("the connection of the record set was closed");
  }

  StatementPtr Prepare(const std::string& text) const {
    CheckConnection();
    return conn->Prepare(text);
  }

  void Start(StatementPtr first) {
    stmt = std::move(first);
    const int total = sqlite3_column_count(stmt.get());
    const int visible = target ? total - 1 : total;
    // A view passes its columns through from other tables: it can be read, not written.
    writable = target.has_value();
    for (int i = 0; i < visible; ++i) {
      const char* origin = sqlite3_column_origin_name(stmt.get(), i);
      const char* table = sqlite3_column_table_name(stmt.get(), i);
      if (table && target && !EqualsNoCase(table, target->table)) writable = false;
      columns.push_back(Column{sqlite3_column_name(stmt.get(), i), origin ? origin : "",
                               IsDateType(sqlite3_column_decltype(stmt.get(), i))});
    }
    Advance();
    bof = eof;
  }

  void ReadRow(sqlite3_stmt* from) {
    row.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      row[i] = ReadValue(from, static_cast<int>(i), columns[i].isDate);
    }
    if (target) rowId = sqlite3_column_int64(from, static_cast<int>(columns.size()));
    onRow = true;
    eof = bof = deleted = false;
  }

  void Advance() {
    if (stmt) CheckConnection();
    if (stmt && conn->Step(stmt.get(), sql)) {
      ReadRow(stmt.get());
      ++next;
      return;
    }
    stmt.reset();  // ends the read transaction
    row.clear();
    onRow = deleted = false;
    eof = true;
  }

  // Runs the statement again from row `offset` (0-based).
  void Rerun(std::int64_t offset) {
    stmt = Prepare(offset > 0 ? "SELECT * FROM (\n" + sql + "\n) LIMIT -1 OFFSET " + std::to_string(offset) : sql);
    next = offset;
    bof = false;
    Advance();
  }

  void MoveBeforeFirst() {
    stmt.reset();
    row.clear();
    next = 0;
    onRow = eof = deleted = false;
    bof = true;
  }

  std::int64_t Position() const { return onRow ? next - 1 : (eof ? next : -1); }

  const Column& ColumnAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= columns.size()) {
      throw Error("field index " + std::to_string(index) + " is out of range (" + std::to_string(columns.size()) +
                  " fields)");
    }
    return columns[static_cast<std::size_t>(index)];
  }

  void RequireWritable() const {
    if (!writable) throw Error("the record set is read-only: " + sql);
  }

  void RequireRow() const {
    if (!onRow) throw Error("no current record: the record set is at BOF or EOF");
    if (deleted) throw Error("the current record has been deleted");
  }

  void Bind(sqlite3_stmt* s, int i, const Variant& value, bool isDate, const std::string& text) const {
    if (BindValue(s, i, value, isDate) != SQLITE_OK) conn->Fail(text);
  }

  void Run(const std::string& text, const Values& values) {
    auto s = Prepare(text);
    int i = 0;
    for (const auto& [column, value] : values) {
      ++i;
      Bind(s.get(), i, value, column >= 0 && columns[static_cast<std::size_t>(column)].isDate, text);
    }
    conn->Step(s.get(), text);
  }

  void Insert(const Values& values) {
    const std::string table = QuoteIdentifier(target->table);
    std::string names, marks;
    for (const auto& [column, value] : values) {
      names += (names.empty() ? "" : ", ") + QuoteIdentifier(columns[static_cast<std::size_t>(column)].origin);
      marks += marks.empty() ? "?" : ", ?";
    }
    Run(values.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                       : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")",
        values);
    Reread(sqlite3_last_insert_rowid(db));
  }

  void Change(Values values) {
    std::string assignments;
    for (const auto& [column, value] : values) {
      assignments += (assignments.empty() ? "" : ", ") +
                     QuoteIdentifier(columns[static_cast<std::size_t>(column)].origin) + " = ?";
    }
    values.emplace_back(-1, static_cast<long long>(rowId));
    Run("UPDATE " + QuoteIdentifier(target->table) + " SET " + assignments + " WHERE _rowid_ = ?", values);
    Reread(rowId);
  }

  // Reads a written row back, so that defaults and generated ids show.
  void Reread(std::int64_t id) {
    const std::string text = "SELECT " + target->selectList + std::string(kRowIdColumn) + "FROM " + target->source +
                             " WHERE _rowid_ = ?";
    auto s = Prepare(text);
    sqlite3_bind_int64(s.get(), 1, id);
    if (!conn->Step(s.get(), text)) throw Error("the row written to " + target->table + " can no longer be read");
    ReadRow(s.get());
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

void Recordset::Open(std::string_view sql, const ConnectionPtr& connection, int cursorType, int lockType) {
  if (!connection || !connection->isOpen()) throw Error("a record set needs an open connection");
  Close();
  auto impl = std::make_unique<Impl>();
  impl->conn = connection;
  impl->db = connection->handle();
  impl->sql = WithoutTerminator(TranslateSql(sql));
  StatementPtr first;
  if (lockType == adLockOptimistic || lockType == adLockPessimistic) {
    impl->target = ParseSingleTableSelect(impl->sql);
  }
  if (impl->target) {
    // A table without row ids (or a view) is read like any other statement.
    std::string withRowId = impl->sql;
    withRowId.insert(impl->target->fromPos, kRowIdColumn);
    try {
      first = connection->Prepare(withRowId);
      impl->sql = std::move(withRowId);
    } catch (const Error&) {
      impl->target.reset();
    }
  }
  if (!first) first = connection->Prepare(impl->sql);
  impl->Start(std::move(first));
  impl_ = std::move(impl);
}

void Recordset::Adopt(ConnectionPtr connection, std::string sql, StatementPtr stmt) {
  Close();
  auto impl = std::make_unique<Impl>();
  impl->db = connection->handle();
  impl->conn = std::move(connection);
  impl->sql = WithoutTerminator(std::move(sql));
  impl->Start(std::move(stmt));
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
    const std::string text = "SELECT COUNT(*) FROM (\n" + m.sql + "\n)";
    auto s = m.Prepare(text);
    m.conn->Step(s.get(), text);
    m.count = sqlite3_column_int64(s.get(), 0);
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

int Recordset::FieldCount() const { return static_cast<int>(impl().columns.size()); }

std::string Recordset::FieldName(int index) const { return impl().ColumnAt(index).name; }

std::optional<int> Recordset::FieldIndex(std::string_view name) const {
  const auto& columns = impl().columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (EqualsNoCase(columns[i].name, name)) return static_cast<int>(i);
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
  return m.row[static_cast<std::size_t>(index)];
}

void Recordset::SetField(std::string_view name, const Variant& value) {
  auto index = FieldIndex(name);
  if (!index) throw Error("the record set has no field named '" + std::string(name) + "'");
  SetField(*index, value);
}

void Recordset::SetField(int index, const Variant& value) {
  auto& m = impl();
  m.RequireWritable();
  const Column& column = m.ColumnAt(index);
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
  m.Run("DELETE FROM " + QuoteIdentifier(m.target->table) + " WHERE _rowid_ = ?",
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
                    auto connection = std::dynamic_pointer_cast<Connection>(Arg(args, 1).toObject());
                    if (!connection) throw Error("Recordset.Open needs a Connection object");
                    const Variant& cursor = Arg(args, 2);
                    const Variant& lock = Arg(args, 3);
                    rs.Open(Arg(args, 0).toText(), connection,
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
                    rs.Move(Arg(args, 0).toInteger());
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
          .method("Fields", [field](Rs& rs, Args args) { return field(rs, Arg(args, 0)); })
          .method("FieldName",
                  [](Rs& rs, Args args) { return Variant(rs.FieldName(static_cast<int>(Arg(args, 0).toInteger()))); })
          .method("SetField",
                  [](Rs& rs, Args args) {
                    const Variant& key = Arg(args, 0);
                    if (key.isNumber()) {
                      rs.SetField(static_cast<int>(key.toInteger()), Arg(args, 1));
                    } else {
                      rs.SetField(key.toText(), Arg(args, 1));
                    }
                    return Variant();
                  })
          .build();
  return table;
}

ZEFRA_COMPONENT(Recordset, "ADODB.Recordset");

}  // namespace zefra::host
