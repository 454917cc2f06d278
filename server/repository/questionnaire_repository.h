#pragma once
#include <string>
#include <vector>

#include "host/data/connection.h"

namespace zefra::server {

// The site's questionnaires (Controls_QuestionNaire) with their answers
// (Controls_QuestionNaire_Detail), read for the back office.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class QuestionnaireRepository {
 public:
  struct Question {
    std::string id, title, kind;  // kind: qType, "1" for many choices
    std::vector<std::string> answers;
  };

  explicit QuestionnaireRepository(host::ConnectionPtr connection) : connection_(std::move(connection)) {}

  // Every question in the order of storing, each with its answers in their order (paixu, then storing).
  std::vector<Question> All() const;

 private:
  host::ConnectionPtr connection_;
};

}  // namespace zefra::server
