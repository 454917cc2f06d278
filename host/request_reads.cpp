/*
 * Keeps a chain of recording scopes for each thread. Each RequestReads links to the scope that was
 * open before it on the same thread, and the static Note functions append to whichever scope is
 * innermost, so nothing is recorded while no scope is open. Scopes must end in the reverse order
 * of opening, because the destructor restores the thread's innermost pointer and moves its reads
 * into the outer scope. StillHold later asks the current page's request and session again and
 * compares each answer with the recorded text.
 */
#include "host/request_reads.h"

#include <iterator>

#include "host/host_objects.h"

namespace zefra::host {
namespace {

// Top of this thread's chain of open scopes; null means recording is off.
thread_local RequestReads* innermost = nullptr;

// A session value as type and text: an object is never the same value again.
std::string SessionValue(const Variant& value) {
  // The type's number leads as one character, so two values of different types with the same text
  // do not compare equal.
  std::string shown(1, static_cast<char>('0' + static_cast<int>(value.type())));
  // Empty and null values contribute no text, so only the type character is kept for them.
  if (!value.isEmpty() && !value.isNull()) shown += value.toText();
  return shown;
}

}  // namespace

RequestReads::RequestReads() : outer_(innermost) { innermost = this; }

RequestReads::~RequestReads() {
  innermost = outer_;
  if (!outer_) return;
  // What the inner code read was also read while the outer scope was open, so the outer scope
  // takes those reads over, and one unrepeatable inner scope makes the outer one unrepeatable too.
  outer_->reads_.insert(outer_->reads_.end(), std::make_move_iterator(reads_.begin()),
                        std::make_move_iterator(reads_.end()));
  outer_->repeatable_ = outer_->repeatable_ && repeatable_;
}

void RequestReads::Note(Kind kind, std::string_view name, std::string_view key, const std::string& value) {
  if (!innermost) return;
  innermost->reads_.push_back({kind, std::string(name), std::string(key), value});
}

void RequestReads::NoteSession(std::string_view name, const Variant& value) {
  if (!innermost) return;
  // An object cannot be compared as text later, so the scope is marked unrepeatable and no read is
  // stored.
  if (value.isObject()) {
    innermost->repeatable_ = false;
    return;
  }
  innermost->reads_.push_back({Kind::kSession, std::string(name), {}, SessionValue(value)});
}

void RequestReads::NoteUnrepeatable() {
  if (innermost) innermost->repeatable_ = false;
}

bool RequestReads::StillHold(const std::vector<Read>& reads) {
  const HostContext& page = CurrentContext();
  // With no request or session to ask, only a list with nothing recorded can still hold.
  if (!page.request || !page.session) return reads.empty();
  const Request& request = *page.request;
  for (const Read& read : reads) {
    std::string now;
    switch (read.kind) {
      case Kind::kItem: now = request.Item(read.name); break;
      case Kind::kQueryString: now = request.QueryString(read.name); break;
      case Kind::kForm: now = request.Form(read.name); break;
      case Kind::kCookie: now = request.Cookie(read.name); break;
      case Kind::kCookieKey: now = request.CookieKey(read.name, read.key); break;
      case Kind::kServerVariable: now = request.ServerVariable(read.name); break;
      case Kind::kSession: {
        const Variant value = page.session->Get(read.name);
        // An object can never equal a recorded text, because NoteSession never records objects.
        if (value.isObject()) return false;
        now = SessionValue(value);
        break;
      }
    }
    // The first differing answer ends the check; an empty list always holds.
    if (now != read.value) return false;
  }
  return true;
}

}  // namespace zefra::host
