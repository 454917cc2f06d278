#pragma once
#include <string_view>

#include "host/data/database_error.h"

namespace zefra::host {

// The kind of an SQLite failure, from its result code (primary or extended)
// and SQLite's message for it.
DatabaseError::Kind SqliteErrorKind(int code, std::string_view message);

}  // namespace zefra::host
