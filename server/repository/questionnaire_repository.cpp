/*
 * Reads every questionnaire question with its answers in one joined query and folds the rows into
 * one Question per QuestionId.
 */
#include "server/repository/questionnaire_repository.h"

#include "host/data/recordset.h"

namespace zefra::server {

std::vector<QuestionnaireRepository::Question> QuestionnaireRepository::All() const {
  host::Recordset rs;
  rs.Open("SELECT q.QuestionId, q.Title, q.qType, d.qContent FROM Controls_QuestionNaire q "
          "LEFT JOIN Controls_QuestionNaire_Detail d ON d.QuestionId = q.QuestionId ORDER BY q.Id, d.paixu, d.Id",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  std::vector<Question> questions;
  for (; !rs.EOF_(); rs.MoveNext()) {
    const std::string id = rs.Field("QuestionId").toText();
    // Consecutive rows with the same QuestionId add answers to one question. A question without
    // answers gives a single row with a NULL qContent and keeps an empty list.
    if (questions.empty() || questions.back().id != id) {
      questions.push_back({id, rs.Field("Title").toText(), rs.Field("qType").toText(), {}});
    }
    if (!rs.Field("qContent").isNull()) questions.back().answers.push_back(rs.Field("qContent").toText());
  }
  return questions;
}

}  // namespace zefra::server
