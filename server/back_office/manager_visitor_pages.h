#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// What visitors sent: the messages of the guestbook boards (listed a page at a
// time, approved or hidden, answered, deleted), the submissions of the order
// forms (listed a page at a time (ManagerListPage), each shown whole with its fields' labels)
// and the questionnaires with their answers. A board is chosen by "BoardId"
// among the boards of its kind; every value shown is escaped.
class ManagerVisitorPages {
 public:
  static void Guestbook(ManagerPages& pages, ManagerPages::Call& call);
  // "IsDisplay" 0 shows the message, 1 hides it until approved.
  static void GuestDisplay(ManagerPages& pages, ManagerPages::Call& call);
  // The owner's answer ("ReplyBody") becomes a shown reply in the message's thread.
  static void GuestReply(ManagerPages& pages, ManagerPages::Call& call);
  // Deletes the message and, for a thread, its replies.
  static void GuestDelete(ManagerPages& pages, ManagerPages::Call& call);
  static void Orders(ManagerPages& pages, ManagerPages::Call& call);
  static void OrderView(ManagerPages& pages, ManagerPages::Call& call);
  static void Questionnaires(ManagerPages& pages, ManagerPages::Call& call);

  static constexpr std::size_t kMaxReplyLength = 2000;
};

}  // namespace zefra::server
