#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/data/connection.h"
#include "host/data/recordset.h"

namespace zefra::server {

// The messages of one guestbook board, kept in its GuestList<board id>: listed a page at a
// time, shown or hidden, answered by the owner, deleted with their replies. The board id
// must be one IsModuleId accepts (the table name is the kind's prefix and that id);
// every other value is bound.
//
// Threads: uses the connection it is given on the caller's thread, one thread at a time,
// as host/data requires (one connection per request thread).
class GuestbookRepository {
 public:
  GuestbookRepository(host::ConnectionPtr connection, const std::string& boardId);

  const std::string& table() const { return table_; }
  // False when the board's table is missing.
  bool Exists() const;
  // The messages that open a thread (replies are listed under them).
  long long Count() const;
  // The messages that open a thread, newest first, `limit` from `offset`: GuestId, pGuestId,
  // txtName, txtTitle, txtBody, GuestDate, IsDisplay, reNum.
  std::shared_ptr<host::Recordset> Page(long long offset, long long limit) const;
  // The replies to the message `guestId`, oldest first, with the columns of Page.
  std::shared_ptr<host::Recordset> Replies(const std::string& guestId) const;
  bool HasMessage(const std::string& guestId) const;
  // The title of the message `guestId`; nothing when there is none.
  std::optional<std::string> Title(const std::string& guestId) const;
  // IsDisplay 0 shows the messages; any other value hides them (1 waits for approval, 2 was hidden by the
  // owner); one transaction.
  void SetDisplay(std::span<const std::string> guestIds, int isDisplay);
  // Adds the owner's shown reply `body` (stored form) as `name` under the message, titled
  // "回复：" and the message's title, and counts it on the message; one transaction.
  void Reply(const std::string& guestId, const std::string& name, const std::string& body);
  // Deletes the messages with their replies and uncounts each reply on its thread's first message; one
  // transaction.
  void Delete(std::span<const std::string> guestIds);

 private:
  host::ConnectionPtr connection_;
  std::string boardId_;
  std::string table_;
};

}  // namespace zefra::server
