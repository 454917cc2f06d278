/*
 * Keeps a per-thread stack of collecting scopes, linked through outer_, with `innermost` as its
 * top. The static Note functions add to the top scope. When a scope is destroyed, it pops itself
 * and merges what it gathered into the scope below. Duplicates pile up and are removed only when
 * Tables or Rows is asked for.
 */
#include "host/data/table_reads.h"

#include <algorithm>
#include <iterator>

#include "host/data/statement_tables.h"

namespace zefra::host {
namespace {

// Each thread has its own stack, so scopes on different threads never see each other.
thread_local TableReads* innermost = nullptr;

template <typename T>
void SortUnique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

TableReads::TableReads(bool collectRows) : outer_(innermost), collectRows_(collectRows) { innermost = this; }

TableReads::~TableReads() {
  // The scope pops itself before merging, so later notes on this thread go to the outer scope.
  innermost = outer_;
  if (!outer_) return;
  Append(outer_->tables_, tables_);
  // An outer scope that does not collect rows receives only the table names.
  if (!outer_->collectRows_) return;
  // What this scope read without noting rows was, for the outer one, read whole.
  Append(outer_->wholeTables_, collectRows_ ? wholeTables_ : tables_);
  Append(outer_->rows_, rows_);
}

void TableReads::Note(std::string_view sql) {
  if (!innermost) return;
  Append(innermost->tables_, StatementTables::Kept(sql).tables);
}

bool TableReads::CollectingRows() { return innermost && innermost->collectRows_; }

void TableReads::NoteRowSource(std::string_view sql, const std::string& idTable) {
  // Callers must check CollectingRows first, because there is no null check here. For example, a
  // statement naming news and users with idTable "news" marks only users as read whole.
  auto& scope = *innermost;
  for (const auto& table : StatementTables::Kept(sql).tables) {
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
  // Works on a copy, so the scope keeps collecting unchanged.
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
