#pragma once
#include <string>

#include "host/core/error.h"

namespace zefra::host {

// A failure of a database driver (SQLite, PostgreSQL), with the driver's
// message as its text and the kind of failure, so that a caller can tell a
// missing table or a refused write from other failures without reading the
// message, whichever driver reported it.
class DatabaseError : public Error {
 public:
  enum class Kind {
    kMissingObject,  // a table, view, column or index that does not exist
    kConstraint,     // a write refused by a constraint (unique, not null, primary key, check)
    kBusy,           // another connection holds a lock this one needs, or a deadlock or conflict ended the statement
    kUnavailable,    // the database cannot be opened or reached, or its connection was lost
    kOther,
  };

  DatabaseError(Kind kind, const std::string& what) : Error(what), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A database server that cannot be reached, or whose connection was lost
// (kind kUnavailable): a passing state, unlike a database file that cannot be
// opened; another try may find it again (a server restarting, a standby taking over).
class DatabaseUnreachable : public DatabaseError {
 public:
  explicit DatabaseUnreachable(const std::string& what) : DatabaseError(Kind::kUnavailable, what) {}
};

}  // namespace zefra::host
