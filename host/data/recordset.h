#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/dispatch.h"
#include "host/data/connection.h"

namespace zefra::host {

enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };

// A cursor over the rows of a statement ("ADODB.Recordset").
//
// Rows are stepped from a live statement, so reading the first rows of a large
// table reads no more than that; a jump (AbsolutePage, MoveFirst) re-runs the
// statement with an offset. RecordCount counts with one extra query.
// On a single-table select opened with lock type 2 or 3, AddNew/Update/Delete
// write the row through bound parameters, addressed by its row id (fetched with
// each row as a hidden column); an added row is read back by the id its own
// insert returned. Setting a field starts an edit that Update, or the next
// move, writes; Close drops it.
// Field values: integers, doubles, text and null as stored; a column declared
// DATE or DATETIME reads as a date and is written as "YYYY-MM-DD HH:MM:SS".
//
// Threads and ownership: a record set keeps its connection alive and, like
// it, is used by one thread at a time. Closing the connection makes the
// record set fail with zefra::Error on its next read.
class Recordset : public Dispatchable {
 public:
  Recordset();
  ~Recordset() override;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Throws zefra::Error with the driver's message for a bad statement.
  // `values` are bound to the statement's "?" marks in order, each time it runs.
  void Open(std::string_view sql, const ConnectionPtr& connection, int cursorType = adOpenForwardOnly,
            int lockType = adLockReadOnly, BoundValues values = {});
  void Close();
  bool isOpen() const;

  bool EOF_() const;  // EOF is a macro in <cstdio>
  bool BOF() const;
  void MoveNext();
  void MoveFirst();
  void Move(std::int64_t rows);

  std::int64_t RecordCount();
  std::int64_t PageSize() const { return pageSize_; }
  void setPageSize(std::int64_t size);  // below 1 is refused (zefra::Error)
  std::int64_t PageCount();
  // The page of the current row; -2 before the first row, -3 after the last.
  std::int64_t AbsolutePage() const;
  void setAbsolutePage(std::int64_t page);
  std::int64_t AbsolutePosition() const;  // 1-based; 0 when at EOF

  // Fields of the current row. Names match without regard to letter case.
  int FieldCount() const;
  std::string FieldName(int index) const;
  std::optional<int> FieldIndex(std::string_view name) const;
  Variant Field(std::string_view name) const;  // throws zefra::Error for an unknown name
  Variant Field(int index) const;
  void SetField(std::string_view name, const Variant& value);
  void SetField(int index, const Variant& value);

  void AddNew();
  void Update();
  void Delete();

  const DispatchTable& dispatchTable() const override;

 private:
  friend class Connection;
  // Takes over a statement that Connection::Execute has prepared: a forward, read-only cursor.
  void Adopt(ConnectionPtr connection, std::string sql, BoundValues values, StatementCache::Lease statement);
  struct Impl;
  Impl& impl() const;  // throws zefra::Error when the record set is closed
  std::unique_ptr<Impl> impl_;
  std::int64_t pageSize_ = 10;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

}  // namespace zefra::host
