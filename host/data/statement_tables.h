#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zefra::host {

// The tables a statement names, as the caches that depend on tables need
// them: a name after FROM (and the commas of its list), JOIN, INTO, UPDATE or
// TABLE, in lower case, without quotes or brackets. It reads words, not the
// grammar: a word in a string literal is skipped, a subquery's tables are
// named with the outer ones, and a statement may be named more tables than it
// touches, never fewer than those it names in these places.
class StatementTables {
 public:
  struct Named {
    bool writes = false;  // INSERT, UPDATE, DELETE or REPLACE (a WITH ... naming one included)
    std::vector<std::string> tables;
  };
  static Named Of(std::string_view sql);
  // As Of, kept per thread by statement text: a thread runs the same few dozen texts again and
  // again, and parsing one costs more than finding it. The reference holds until the thread's
  // next call.
  static const Named& Kept(std::string_view sql);
  // Whether the statement may write, from its first words only: cheap enough for every statement.
  static bool MayWrite(std::string_view sql);
};

}  // namespace zefra::host
