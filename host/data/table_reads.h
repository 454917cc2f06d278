#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::host {

// Collects the tables that the statements run on this thread name while it
// lives (see StatementTables), so that what is built from them can be kept
// until one of them changes. Scopes nest: an inner one collects for itself
// and hands what it collected on to the outer one when it ends.
//
// A scope that collects rows also notes, of each row a record set steps on,
// its table and Id (the result column read from a table's Id column), so
// that a static page can be made again when a row it showed changes; a
// statement whose rows carry no Id of a table it names reads that table whole.
// Thread safety: belongs to the thread that made it.
class TableReads {
 public:
  // What a scope that collects rows saw.
  struct Record {
    std::vector<std::string> wholeTables;                     // lower case, sorted, each once
    std::vector<std::pair<std::string, std::int64_t>> rows;   // (table in lower case, Id), sorted, each once
  };

  explicit TableReads(bool collectRows = false);
  ~TableReads();
  TableReads(const TableReads&) = delete;
  TableReads& operator=(const TableReads&) = delete;

  // Adds the tables `sql` names to the innermost scope of this thread, if any.
  static void Note(std::string_view sql);
  // True when the innermost scope of this thread collects rows: only then are the two below called.
  static bool CollectingRows();
  // A statement that returns rows: the tables it names but `idTable` (lower case; empty when its rows carry no Id)
  // are read whole.
  static void NoteRowSource(std::string_view sql, const std::string& idTable);
  static void NoteRow(const std::string& table, std::int64_t id);
  // What another scope read (its Tables and Rows), as if the statements behind it ran again here.
  static void NoteReadAgain(const std::vector<std::string>& tables, const Record& record);

  // The tables named so far, in lower case, sorted, each once.
  std::vector<std::string> Tables() const;
  Record Rows() const;

 private:
  TableReads* outer_;
  bool collectRows_;
  std::vector<std::string> tables_;
  std::vector<std::string> wholeTables_;
  std::vector<std::pair<std::string, std::int64_t>> rows_;
};

}  // namespace zefra::host
