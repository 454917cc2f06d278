#include "host/data/table_reads.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "host/data/statement_tables.h"

namespace zefra::host {
namespace {

thread_local TableReads* innermost = nullptr;

template <typename T>
void SortUnique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The tables a statement names, parsed once per thread: a page runs the same few dozen
// statement texts again and again, and parsing one costs more than finding it here.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
const std::vector<std::string>& TablesNamedBy(std::string_view sql) {
  constexpr std::size_t kKept = 512;  // statement texts with spliced values would grow it without end
  thread_local std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> known;
  if (auto found = known.find(sql); found != known.end()) return found->second;
  if (known.size() >= kKept) known.clear();
  return known.emplace(std::string(sql), StatementTables::Of(sql).tables).first->second;
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

TableReads::TableReads(bool collectRows) : outer_(innermost), collectRows_(collectRows) { innermost = this; }

TableReads::~TableReads() {
  innermost = outer_;
  if (!outer_) return;
  Append(outer_->tables_, tables_);
  if (!outer_->collectRows_) return;
  // What this scope read without noting rows was, for the outer one, read whole.
  Append(outer_->wholeTables_, collectRows_ ? wholeTables_ : tables_);
  Append(outer_->rows_, rows_);
}

void TableReads::Note(std::string_view sql) {
  if (!innermost) return;
  Append(innermost->tables_, TablesNamedBy(sql));
}

bool TableReads::CollectingRows() { return innermost && innermost->collectRows_; }

void TableReads::NoteRowSource(std::string_view sql, const std::string& idTable) {
  auto& scope = *innermost;
  for (const auto& table : TablesNamedBy(sql)) {
    if (table != idTable) scope.wholeTables_.push_back(table);
  }
}

void TableReads::NoteRow(const std::string& table, std::int64_t id) { innermost->rows_.emplace_back(table, id); }

void TableReads::NoteReadAgain(const std::vector<std::string>& tables, const Record& record) {
  if (!innermost) return;
  Append(innermost->tables_, tables);
  if (!innermost->collectRows_) return;
  Append(innermost->wholeTables_, record.wholeTables);
  Append(innermost->rows_, record.rows);
}

std::vector<std::string> TableReads::Tables() const {
  std::vector<std::string> tables = tables_;
  SortUnique(tables);
  return tables;
}

TableReads::Record TableReads::Rows() const {
  Record record{wholeTables_, rows_};
  SortUnique(record.wholeTables);
  SortUnique(record.rows);
  return record;
}

}  // namespace zefra::host
