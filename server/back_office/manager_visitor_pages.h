#pragma once
#include "server/back_office/manager_pages.h"

namespace zefra::server {

// What visitors sent: the messages of the guestbook boards (listed a page of
// threads at a time, each reply under its message; approved or hidden,
// answered, deleted, one or several at once), the submissions of the order
// forms (listed a page at a time (ManagerListPage), each shown whole with its fields' labels and its
// options' names, marked handled or not, deleted, exported as CSV)
// and the questionnaires with their answers. A board is chosen by "BoardId"
// among the boards of its kind; every value shown is escaped.
class ManagerVisitorPages {
 public:
  static void Guestbook(ManagerPages& pages, ManagerPages::Call& call);
  // "IsDisplay" 0 shows the message, 2 hides it.
  static void GuestDisplay(ManagerPages& pages, ManagerPages::Call& call);
  // The owner's answer ("ReplyBody") becomes a shown reply in the message's thread.
  static void GuestReply(ManagerPages& pages, ManagerPages::Call& call);
  // Deletes the message and, for a thread, its replies, once confirmed.
  static void GuestDelete(ManagerPages& pages, ManagerPages::Call& call);
  // "Action" show, hide or delete (once confirmed) for every message "GuestId" names (the list's checkboxes).
  static void GuestBulk(ManagerPages& pages, ManagerPages::Call& call);
  // "State" 0 lists the orders not yet handled, 1 the handled ones, anything else all of them.
  static void Orders(ManagerPages& pages, ManagerPages::Call& call);
  static void OrderView(ManagerPages& pages, ManagerPages::Call& call);
  // "Handled" 1 marks the order "FreedId" handled, 0 not yet.
  static void OrderHandled(ManagerPages& pages, ManagerPages::Call& call);
  // Deletes the order "FreedId", once confirmed.
  static void OrderDelete(ManagerPages& pages, ManagerPages::Call& call);
  // "Action" handled, pending or delete (once confirmed) for every order "FreedId" names (the list's checkboxes).
  static void OrderBulk(ManagerPages& pages, ManagerPages::Call& call);
  // The orders "State" lets through (as Orders), every field by its label, as a CSV file to save; changes nothing.
  static void OrdersCsv(ManagerPages& pages, ManagerPages::Call& call);
  static void Questionnaires(ManagerPages& pages, ManagerPages::Call& call);

  static constexpr std::size_t kMaxReplyLength = 2000;
};

}  // namespace zefra::server
