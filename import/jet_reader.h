#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/variant.h"

namespace zefra::import {

// The kinds of column a Jet 4 table holds.
enum class JetType { kBoolean, kByte, kInteger, kLong, kCurrency, kSingle, kDouble, kDate, kBinary, kText, kOle,
                     kMemo, kGuid, kNumeric };

// The name mdb-reader and the Jet documentation use for the kind ("long", "memo", ...).
std::string_view JetTypeName(JetType type);

struct JetColumn {
  std::string name;
  JetType type = JetType::kText;
  int size = 0;             // bytes the column holds (text: twice its length in characters)
  bool autoNumber = false;  // a long filled by the database: the row's id
  std::string description;  // the "Description" property; empty when it has none
};

struct JetTable {
  std::string name;
  std::vector<JetColumn> columns;
  std::int64_t rowCount = 0;  // as the table's header counts them; for progress only
};

// One value of a row: null is Variant::Null(), never empty text. Binary and
// OLE columns give their bytes as text and set `binary`; currency gives a
// double, dates the stored serial day number, GUIDs their "{...}" form.
struct JetValue {
  Variant value;
  bool binary = false;
};

// A Jet 4 database file (.mdb) opened read-only through libmdb.
// Not thread-safe: one reader per thread.
class JetReader {
 public:
  // Throws zefra::Error naming the file when it is missing or no Jet 4 database.
  explicit JetReader(const std::string& path);
  ~JetReader();
  JetReader(const JetReader&) = delete;
  JetReader& operator=(const JetReader&) = delete;

  // The user tables (no system or linked ones), with their columns, in catalogue order.
  const std::vector<JetTable>& tables() const { return tables_; }
  // Calls onRow with every live row of the table, counted from 0.
  // Throws zefra::Error naming the table and the row when a value cannot be read.
  void ReadRows(const JetTable& table,
                const std::function<void(std::int64_t row, const std::vector<JetValue>& values)>& onRow) const;

 private:
  struct Handle;
  std::string path_;
  std::unique_ptr<Handle> handle_;
  std::vector<JetTable> tables_;
};

// Jet 4 text as stored (UTF-16LE, or its compressed form that starts with
// FF FE) as UTF-8; surrogate pairs give one code point, lone halves U+FFFD.
std::string DecodeJetText(std::string_view stored);

}  // namespace zefra::import
