#include "host/data/sqlite/sqlite_error.h"

#include <sqlite3.h>

#include <array>

namespace zefra::host {

DatabaseError::Kind SqliteErrorKind(int code, std::string_view message) {
  using Kind = DatabaseError::Kind;
  // Extended codes keep the primary code in their low byte.
  switch (code & 0xff) {
    case SQLITE_CONSTRAINT: return Kind::kConstraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Kind::kBusy;
    case SQLITE_CANTOPEN: return Kind::kUnavailable;
    case SQLITE_ERROR: break;
    default: return Kind::kOther;
  }
  // A missing table or column has the code of any other mistake in a statement; only the message names it.
  static constexpr std::array<std::string_view, 4> kMissing = {"no such table:", "no such column:", "no such view:",
                                                                "no such index:"};
  for (auto start : kMissing) {
    if (message.starts_with(start)) return Kind::kMissingObject;
  }
  // "table News has no column named x", from an insert.
  if (message.starts_with("table ") && message.find(" has no column named ") != std::string_view::npos) {
    return Kind::kMissingObject;
  }
  return Kind::kOther;
}

}  // namespace zefra::host
