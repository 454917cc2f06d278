#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zefra::host {

// A table as CSV text (RFC 4180) for a spreadsheet to open: UTF-8 led by a byte-order mark (so that
// Chinese text is read as such), rows ended by CR LF, a cell quoted when it holds a comma, a quote,
// CR or LF (its quotes doubled). A cell a spreadsheet would read as a formula (starting with "=",
// "+", "-", "@", a tab or CR) gets a leading apostrophe, so that text a visitor typed never runs.
class CsvWriter {
 public:
  CsvWriter();

  void AddRow(const std::vector<std::string>& cells);
  // The cell as written into a row: guarded, then quoted when it must be.
  static std::string Cell(std::string_view value);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zefra::host
