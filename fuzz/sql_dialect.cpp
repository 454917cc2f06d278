// The statement dialect translation. Any text translates; a statement with
// no "Top" and no "#" is left as it is; a text value quoted with QuoteSqlText
// and a name quoted with QuoteIdentifier reach SQLite, through the
// translation, as exactly the value and the name, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_site.h"
#include "host/core/error.h"
#include "host/data/connection.h"
#include "host/data/recordset.h"
#include "host/data/sql_dialect.h"
#include "host/text.h"

using namespace zefra;
using zefra::fuzz::FuzzInput;
using zefra::fuzz::FuzzSite;

namespace {

void CheckSelect(std::string_view sql) {
  const auto select = host::ParseSingleTableSelect(sql);
  if (!select) return;
  FuzzSite::Require(!select->selectList.empty() && !select->source.empty(),
                    "a single-table select has a list and a source");
  FuzzSite::Require(EqualsNoCase(sql.substr(select->fromPos, 4), "from"), "the FROM position points at FROM");
}

// Each statement is prepared once per connection and kept: a fresh in-memory
// database per input keeps that cache from growing with the run.
void CheckQuoting(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return;  // SQLite reads statement text up to a NUL
  const host::ConnectionPtr db = host::Connection::Create(":memory:");
  const std::string quoted = host::QuoteSqlText(value);
  const auto rows = db->Execute("Select Top 1 " + quoted + " AS v, 1 AS " + host::QuoteIdentifier(value) +
                                " FROM (SELECT 1) WHERE #2009-1-1 10:00:00# = '2009-01-01 10:00:00'");
  FuzzSite::Require(!rows->EOF_() && rows->Field(0).toText() == value, "a quoted value reads back as itself");
  if (!value.empty() && text::IsValidUtf8(value)) {
    FuzzSite::Require(rows->FieldName(1) == value, "a quoted name reads back as itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const std::string translated = host::TranslateSql(sql);
  if (ToLowerAscii(sql).find("top") == std::string::npos && sql.find('#') == std::string_view::npos) {
    FuzzSite::Require(translated == sql, "a statement with nothing to translate stays as it is");
  }
  CheckSelect(sql);
  CheckSelect(translated);
  CheckQuoting(FuzzInput(data, size).Next());
  return 0;
}
