#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zefra::host {

// Collects the tables that the statements run on this thread name while it
// lives (see StatementTables), so that what is built from them can be kept
// until one of them changes. Scopes nest: an inner one collects for itself
// and hands its tables on to the outer one when it ends.
// Thread safety: belongs to the thread that made it.
class TableReads {
 public:
  TableReads();
  ~TableReads();
  TableReads(const TableReads&) = delete;
  TableReads& operator=(const TableReads&) = delete;

  // Adds the tables `sql` names to the innermost scope of this thread, if any.
  static void Note(std::string_view sql);
  // The tables named so far, in lower case, sorted, each once.
  std::vector<std::string> Tables() const;

 private:
  TableReads* outer_;
  std::vector<std::string> tables_;
};

}  // namespace zefra::host
