/*
 * Collects what the sitemap and feeds publish: shown boards from Board, and shown records from
 * each board's module table. A fixed table maps each kind that has records to its title, summary,
 * photo and date columns. ColumnsOf finds a kind's entry, SelectList builds the column list from
 * it, and RecordOf turns a row into a Record. Record queries run only after HasTables accepts the
 * board id and finds the module's tables, since the table name is joined from the kind's prefix
 * and that id.
 */
#include "server/repository/published_repository.h"

#include <utility>

#include "common/site_schema.h"
#include "host/data/recordset.h"

namespace zefra::server {
namespace {

// The columns of a kind's records that the sitemap and the feeds show.
struct RecordColumns {
  const BoardKind& kind;
  const char* title;
  const char* summary;
  const char* photo;  // empty: the kind has no picture
  const char* date;   // empty: the kind has no date
};

// Only news, products and files have entries, so any other kind gets no records from ShownRecords.
// Products have no date and files no photo, which the empty strings mark.
const RecordColumns kRecordColumns[] = {
    {BoardKinds::kNews, "NewsTitle", "NewsMemo", "NewsPhoto", "NewsDate"},
    {BoardKinds::kProducts, "ProName", "ProMemo", "ProPhoto", ""},
    {BoardKinds::kFiles, "ProName", "ProContent", "", "UpdTime"},
};

const RecordColumns* ColumnsOf(const BoardKind& kind) {
  for (const auto& columns : kRecordColumns) {
    // Entries are compared by address, so only the BoardKinds objects themselves match, not copies
    // of them.
    if (&columns.kind == &kind) return &columns;
  }
  return nullptr;
}

std::string SelectList(const RecordColumns& c) {
  std::string list = std::string(c.kind.recordKey) + ", " + c.title + ", " + c.summary;
  // Empty optional columns are left out: products give the key, ProName, ProMemo and ProPhoto,
  // with no date.
  if (*c.photo) list.append(", ").append(c.photo);
  if (*c.date) list.append(", ").append(c.date);
  return list;
}

PublishedRepository::Record RecordOf(const RecordColumns& c, const host::Recordset& rs) {
  PublishedRepository::Record record;
  record.id = rs.Field(std::string(c.kind.recordKey)).toText();
  record.title = rs.Field(c.title).toText();
  record.summary = rs.Field(c.summary).toText();
  if (*c.photo) record.photo = rs.Field(c.photo).toText();
  if (*c.date) {
    // A date kept as text the host cannot read leaves the record without one, as the pages show it.
    const Variant date = rs.Field(c.date);
    // A value already typed as a date is used as is, text goes through ParseDate, and a blank
    // value leaves date empty.
    if (date.type() == Variant::Type::Date) {
      record.date = date.toDate();
    } else if (!date.isBlank()) {
      record.date = ParseDate(date.toText());
    }
  }
  return record;
}

}  // namespace

std::vector<PublishedRepository::Board> PublishedRepository::ShownBoards() const {
  host::Recordset rs;
  rs.Open("SELECT BoardId, BoardName, BoardType, BoardContent, IsIndex FROM Board WHERE IsDisplay = ? "
          "ORDER BY ProRanked, BoardId",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly, {"显示"});
  std::vector<Board> boards;
  for (; !rs.EOF_(); rs.MoveNext()) {
    // isIndex is true only when IsIndex reads as the integer 1.
    boards.push_back({rs.Field("BoardId").toText(), rs.Field("BoardName").toText(), rs.Field("BoardType").toText(),
                      rs.Field("BoardContent").toText(), rs.Field("IsIndex").toInteger() == 1});
  }
  return boards;
}

bool PublishedRepository::HasTables(const BoardKind& kind, const std::string& boardId) const {
  return IsModuleId(boardId) && ModuleTablesExist(*connection_, boardId, kind.type);
}

std::vector<PublishedRepository::Record> PublishedRepository::ShownRecords(const BoardKind& kind,
                                                                           const std::string& boardId) const {
  const RecordColumns* columns = ColumnsOf(kind);
  std::vector<Record> records;
  // A kind without columns or a board failing HasTables gives an empty list rather than an error.
  if (!columns || !HasTables(kind, boardId)) return records;
  host::Recordset rs;
  rs.Open("SELECT " + SelectList(*columns) + " FROM " + std::string(kind.recordTable) + boardId +
              " WHERE IsDisplay = 0 ORDER BY Id",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  for (; !rs.EOF_(); rs.MoveNext()) records.push_back(RecordOf(*columns, rs));
  return records;
}

std::vector<PublishedRepository::Record> PublishedRepository::NewestArticles(const std::string& boardId,
                                                                             std::size_t count) const {
  // Dereferenced without a check because kNews has an entry in kRecordColumns.
  const RecordColumns& columns = *ColumnsOf(BoardKinds::kNews);
  std::vector<Record> records;
  if (!HasTables(BoardKinds::kNews, boardId)) return records;
  host::Recordset rs;
  // count is an unsigned integer turned into text to be placed in the SQL, so only digits reach
  // it.
  rs.Open("SELECT Top " + std::to_string(count) + " " + SelectList(columns) + " FROM " +
              std::string(BoardKinds::kNews.recordTable) + boardId +
              " WHERE IsDisplay = 0 ORDER BY NewsDate DESC, Id DESC",
          connection_, host::adOpenForwardOnly, host::adLockReadOnly);
  for (; !rs.EOF_(); rs.MoveNext()) records.push_back(RecordOf(columns, rs));
  return records;
}

}  // namespace zefra::server
