/*
 * Hands a streamed answer from one producer thread to the server's reader under one mutex. Body
 * bytes build up in pending_, and takenBytes_ marks how far the reader has copied. The producer
 * waits on roomMade_ while too much is unread. A reader that finds nothing marks readerWaits_ and
 * suspends until wake_ runs from Begin, Write, Finish or Cancel.
 */
#include "server/http/response_stream.h"

#include <algorithm>
#include <cstring>

namespace zefra::server {

void ResponseStream::Begin(int status, Headers headers) {
  std::lock_guard lock(mutex_);
  if (begun_) return;
  begun_ = true;
  status_ = status;
  headers_ = std::move(headers);
  WakeLocked();
}

bool ResponseStream::Write(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  // The limit is checked before appending, so a single write of any size is accepted. Unread bytes
  // can exceed kMaxPendingBytes by up to one write.
  roomMade_.wait(lock, [this] { return cancelled_ || pending_.size() - takenBytes_ <= kMaxPendingBytes; });
  if (cancelled_) return false;
  begun_ = true;
  // Bytes already taken are dropped once they are half the buffer, so appending stays cheap.
  if (takenBytes_ > pending_.size() / 2) {
    pending_.erase(0, takenBytes_);
    takenBytes_ = 0;
  }
  pending_.append(bytes);
  WakeLocked();
  return true;
}

void ResponseStream::Finish() {
  std::lock_guard lock(mutex_);
  begun_ = true;
  finished_ = true;
  WakeLocked();
}

ResponseStream::Read ResponseStream::Take(char* out, std::size_t max, std::size_t& copied,
                                          const std::function<void()>& suspend) {
  std::lock_guard lock(mutex_);
  copied = 0;
  // Data is drained before kEnd or kCancelled is reported, so a finished answer sends its last
  // bytes first.
  if (takenBytes_ < pending_.size()) {
    copied = std::min(max, pending_.size() - takenBytes_);
    std::memcpy(out, pending_.data() + takenBytes_, copied);
    takenBytes_ += copied;
    if (takenBytes_ == pending_.size()) {
      pending_.clear();
      takenBytes_ = 0;
    }
    roomMade_.notify_all();
    return Read::kData;
  }
  if (finished_) return Read::kEnd;
  if (cancelled_) return Read::kCancelled;
  // The flag is set and suspend runs under the lock, so a Write arriving between them still sees
  // readerWaits_ and wakes the reader.
  readerWaits_ = true;
  suspend();
  return Read::kWait;
}

bool ResponseStream::TakeHead(int& status, Headers& headers, const std::function<void()>& suspend) {
  std::lock_guard lock(mutex_);
  if (!begun_) {
    if (!cancelled_) {
      readerWaits_ = true;
      suspend();
      return false;
    }
    // Stopped before the page said anything.
    begun_ = true;
    status_ = 503;
    finished_ = true;
  }
  status = status_;
  headers = headers_;
  return true;
}

void ResponseStream::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void ResponseStream::Detach() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  readerWaits_ = false;
  wake_ = nullptr;
  // Swapping with an empty string frees the buffer, which clear would keep.
  std::string().swap(pending_);
  takenBytes_ = 0;
  roomMade_.notify_all();
}

void ResponseStream::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  roomMade_.notify_all();
  WakeLocked();
}

bool ResponseStream::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool ResponseStream::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void ResponseStream::WakeLocked() {
  if (!readerWaits_ || !wake_) return;
  // The flag is cleared before the call, so each suspend gets at most one wake.
  readerWaits_ = false;
  wake_();
}

}  // namespace zefra::server
