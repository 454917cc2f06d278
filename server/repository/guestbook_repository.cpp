/*
 * Manages one guestbook board's messages in a table named from the guestbook kind's record-table
 * prefix and the board id, joined into the SQL text while every other value is bound. A message
 * with pGuestId '0' opens a thread, and its replies carry the opener's GuestId in pGuestId. The
 * reNum column on the opener counts those replies. Reads return open recordsets or single values.
 * Each write method runs its statements in one transaction on the shared connection, so Reply and
 * Delete keep the rows and the count in step.
 */
#include "server/repository/guestbook_repository.h"

#include "common/board_kinds.h"
#include "common/common_class.h"
#include "host/core/variant.h"

namespace zefra::server {

GuestbookRepository::GuestbookRepository(host::ConnectionPtr connection, const std::string& boardId)
    : connection_(std::move(connection)),
      boardId_(boardId),
      table_(std::string(BoardKinds::kGuestbook.recordTable) + boardId) {}

bool GuestbookRepository::Exists() const { return connection_->HasTable(table_); }

namespace {

// Shared by Page and Replies, so a thread's opener and its replies come back with the same
// columns.
constexpr const char* kListed = "GuestId, pGuestId, txtName, txtTitle, txtBody, GuestDate, IsDisplay, reNum";

}  // namespace

long long GuestbookRepository::Count() const {
  // The result is dereferenced without a check because COUNT(*) returns one row even for an empty
  // table.
  return connection_->QueryValue("SELECT COUNT(*) FROM " + table_ + " WHERE pGuestId = '0'")->toInteger();
}

std::shared_ptr<host::Recordset> GuestbookRepository::Page(long long offset, long long limit) const {
  auto rs = std::make_shared<host::Recordset>();
  // Ties on GuestDate fall back to Id so pages stay stable. LIMIT is bound before OFFSET to match
  // the placeholder order: offset 20 and limit 10 give rows 21 to 30.
  rs->Open(std::string("SELECT ") + kListed + " FROM " + table_ +
               " WHERE pGuestId = '0' ORDER BY GuestDate DESC, Id DESC LIMIT ? OFFSET ?",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly, {Variant(limit), Variant(offset)});
  return rs;
}

std::shared_ptr<host::Recordset> GuestbookRepository::Replies(const std::string& guestId) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open(std::string("SELECT ") + kListed + " FROM " + table_ + " WHERE pGuestId = ? ORDER BY GuestDate, Id",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly, {guestId});
  return rs;
}

bool GuestbookRepository::HasMessage(const std::string& guestId) const {
  return connection_->QueryValue("SELECT 1 FROM " + table_ + " WHERE GuestId = ?", {guestId}).has_value();
}

std::optional<std::string> GuestbookRepository::Title(const std::string& guestId) const {
  const auto title = connection_->QueryValue("SELECT txtTitle FROM " + table_ + " WHERE GuestId = ?", {guestId});
  if (!title) return std::nullopt;
  return title->toText();
}

// An id that matches no row updates nothing and does not stop the rest of the batch.
void GuestbookRepository::SetDisplay(std::span<const std::string> guestIds, int isDisplay) {
  connection_->RunInTransaction([&] {
    for (const std::string& guestId : guestIds) {
      connection_->Run("UPDATE " + table_ + " SET IsDisplay = ? WHERE GuestId = ?", {isDisplay, guestId});
    }
  });
}

void GuestbookRepository::Reply(const std::string& guestId, const std::string& name, const std::string& body) {
  auto& connection = *connection_;
  // Common_Class is handed this connection before NewRowId is called on it inside the transaction.
  Common_Class common;
  common.CreatConnection = Variant(ObjectPtr(connection_));
  connection.RunInTransaction([&] {
    host::Recordset parent;
    parent.Open("SELECT GuestBoardId, txtTitle FROM " + table_ + " WHERE GuestId = ?", connection_,
                host::adOpenForwardOnly, host::adLockReadOnly, {guestId});
    // The reply takes its parent's GuestBoardId, so it stays in the same category as the message
    // it answers.
    const std::string category = parent.Field("GuestBoardId").toText();
    // A parent titled "Hello" gives the reply the title "回复：Hello".
    const std::string title = "回复：" + parent.Field("txtTitle").toText();
    // Closed before the writes below run on the same connection.
    parent.Close();
    connection.Run("UPDATE " + table_ + " SET reNum = reNum + 1 WHERE GuestId = ?", {guestId});
    // pGuestId takes guestId so Replies lists the new row under its message. The row is stored
    // shown (IsDisplay 0), with click set to 1 and its own reNum set to 0.
    connection.Run("INSERT INTO " + table_ +
                       " (GuestId, GuestBoardId, pGuestId, oBoardId, withBoard, withProId, txtName, txtWebSiteUrl, "
                       "txtTitle, txtBody, GuestDate, IsDisplay, paixu, tuijian, click, reNum) "
                       "VALUES (?, ?, ?, ?, '', '', ?, '', ?, ?, ?, 0, 0, 0, 1, 0)",
                   {common.NewRowId(table_, "GuestId"), category, guestId, boardId_, name, title, body, Date::Now()});
  });
}

void GuestbookRepository::Delete(std::span<const std::string> guestIds) {
  auto& connection = *connection_;
  connection.RunInTransaction([&] {
    for (const std::string& guestId : guestIds) {
      // Gone already when it was a reply to a message deleted before it.
      const auto parent = connection.QueryValue("SELECT pGuestId FROM " + table_ + " WHERE GuestId = ?", {guestId});
      if (!parent) continue;
      // One statement removes the message and each row whose pGuestId is that message. When
      // guestId is itself a reply, only that row goes.
      connection.Run("DELETE FROM " + table_ + " WHERE GuestId = ? OR pGuestId = ?", {guestId, guestId});
      // Only a deleted reply lowers its opener's count, and MAX keeps reNum from going below 0.
      // Deleting an opener with three replies leaves no counter to update.
      if (parent->toText() != "0") {
        connection.Run("UPDATE " + table_ + " SET reNum = MAX(reNum - 1, 0) WHERE GuestId = ?", {parent->toText()});
      }
    }
  });
}

}  // namespace zefra::server
