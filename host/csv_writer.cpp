/*
 * Builds CSV text row by row: the constructor seeds the text with its leading marker, and AddRow
 * joins guarded cells with commas and ends each row with CR LF.
 */
#include "host/csv_writer.h"

namespace zefra::host {

CsvWriter::CsvWriter() : text_("\xEF\xBB\xBF") {}

void CsvWriter::AddRow(const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += Cell(cells[i]);
  }
  text_ += "\r\n";
}

std::string CsvWriter::Cell(std::string_view value) {
  std::string cell;
  if (!value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) cell = "'";
  cell += value;
  // A cell without comma, quote, CR or LF goes out bare; otherwise it is wrapped, so a"b becomes
  // "a""b".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace zefra::host
