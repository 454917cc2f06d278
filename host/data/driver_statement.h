#pragma once
#include <memory>
#include <vector>
#include <string>

#include "host/core/variant.h"

namespace zefra::host {

// What a record set needs to know of one column of a statement's rows.
struct ColumnInfo {
  std::string name;    // as the statement names it
  std::string origin;  // the table column it reads; empty for an expression
  std::string table;   // the table of `origin`; empty for an expression
  bool isDate = false; // declared as a date: read as a date, written as "YYYY-MM-DD HH:MM:SS"
};

// One prepared statement of a driver connection. Only the code of host/data
// sees drivers; the rest of the engine goes through Connection and Recordset.
// A statement belongs to its connection and to one thread at a time; it may
// outlive a closed connection, but then only its destructor may be called.
// Errors throw zefra::Error carrying the driver's message and the statement.
class DriverStatement {
 public:
  virtual ~DriverStatement() = default;

  // The statement as prepared (the key it is cached under).
  virtual const std::string& text() const = 0;

  // Binds the value to the 1-based parameter `index` ("?" marks, in order).
  // Empty and null bind as null; with `asDate`, blank text binds as null and
  // any other value as a date.
  virtual void Bind(int index, const Variant& value, bool asDate = false) = 0;
  // Runs to the next row: true with a row, false once the statement is done.
  virtual bool Step() = 0;
  // Back to before the first row with no values bound, ready to run again.
  virtual void Reset() noexcept = 0;

  virtual int ColumnCount() const = 0;
  // The facts of the result's columns, in order. Shared, not copied: a record set keeps them
  // for as long as it lives, while the statement may be compiled again and report new ones.
  virtual std::shared_ptr<const std::vector<ColumnInfo>> Columns() const = 0;
  // A column of the current row: integers, doubles, text and null as stored;
  // a date column as a date when its text is one.
  virtual Variant Value(int index) const = 0;
};

}  // namespace zefra::host
