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

long long GuestbookRepository::Count() const {
  return connection_->QueryValue("SELECT COUNT(*) FROM " + table_)->toInteger();
}

std::shared_ptr<host::Recordset> GuestbookRepository::Page(long long offset, long long limit) const {
  auto rs = std::make_shared<host::Recordset>();
  rs->Open("SELECT GuestId, pGuestId, txtName, txtTitle, txtBody, GuestDate, IsDisplay, reNum FROM " + table_ +
               " ORDER BY GuestDate DESC, Id DESC LIMIT ? OFFSET ?",
           connection_, host::adOpenForwardOnly, host::adLockReadOnly, {Variant(limit), Variant(offset)});
  return rs;
}

bool GuestbookRepository::HasMessage(const std::string& guestId) const {
  return connection_->QueryValue("SELECT 1 FROM " + table_ + " WHERE GuestId = ?", {guestId}).has_value();
}

void GuestbookRepository::SetDisplay(const std::string& guestId, int isDisplay) {
  connection_->Run("UPDATE " + table_ + " SET IsDisplay = ? WHERE GuestId = ?", {isDisplay, guestId});
}

void GuestbookRepository::Reply(const std::string& guestId, const std::string& name, const std::string& body) {
  auto& connection = *connection_;
  Common_Class common;
  common.CreatConnection = Variant(ObjectPtr(connection_));
  connection.RunInTransaction([&] {
    host::Recordset parent;
    parent.Open("SELECT GuestBoardId, txtTitle FROM " + table_ + " WHERE GuestId = ?", connection_,
                host::adOpenForwardOnly, host::adLockReadOnly, {guestId});
    const std::string category = parent.Field("GuestBoardId").toText();
    const std::string title = "回复：" + parent.Field("txtTitle").toText();
    parent.Close();
    connection.Run("UPDATE " + table_ + " SET reNum = reNum + 1 WHERE GuestId = ?", {guestId});
    connection.Run("INSERT INTO " + table_ +
                       " (GuestId, GuestBoardId, pGuestId, oBoardId, withBoard, withProId, txtName, txtWebSiteUrl, "
                       "txtTitle, txtBody, GuestDate, IsDisplay, paixu, tuijian, click, reNum) "
                       "VALUES (?, ?, ?, ?, '', '', ?, '', ?, ?, ?, 0, 0, 0, 1, 0)",
                   {common.NewRowId(table_, "GuestId"), category, guestId, boardId_, name, title, body, Date::Now()});
  });
}

void GuestbookRepository::Delete(const std::string& guestId) {
  auto& connection = *connection_;
  connection.RunInTransaction([&] {
    const std::string parent =
        connection.QueryValue("SELECT pGuestId FROM " + table_ + " WHERE GuestId = ?", {guestId})->toText();
    connection.Run("DELETE FROM " + table_ + " WHERE GuestId = ? OR pGuestId = ?", {guestId, guestId});
    if (parent != "0") {
      connection.Run("UPDATE " + table_ + " SET reNum = MAX(reNum - 1, 0) WHERE GuestId = ?", {parent});
    }
  });
}

}  // namespace zefra::server
