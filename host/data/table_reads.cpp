#include "host/data/table_reads.h"

#include <algorithm>

#include "host/data/statement_tables.h"

namespace zefra::host {
namespace {

thread_local TableReads* innermost = nullptr;

}  // namespace

TableReads::TableReads() : outer_(innermost) { innermost = this; }

TableReads::~TableReads() {
  innermost = outer_;
  if (outer_) outer_->tables_.insert(outer_->tables_.end(), tables_.begin(), tables_.end());
}

void TableReads::Note(std::string_view sql) {
  if (!innermost) return;
  auto named = StatementTables::Of(sql);
  auto& tables = innermost->tables_;
  tables.insert(tables.end(), std::make_move_iterator(named.tables.begin()), std::make_move_iterator(named.tables.end()));
}

std::vector<std::string> TableReads::Tables() const {
  std::vector<std::string> tables = tables_;
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  return tables;
}

}  // namespace zefra::host
