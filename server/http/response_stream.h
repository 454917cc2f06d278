#pragma once
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::server {

// The answer of a page that is sent while the page still runs: the page's
// thread (the producer) gives the head once and then the body piece by piece;
// the server's connection (the reader) takes what has arrived and sleeps
// while nothing has. The body goes out chunked, as it comes.
//
// Thread safety: every member may be called from any thread. The producer
// side (Begin, Write, Finish) belongs to one thread; the reader side to the
// server. `wake` runs under the stream's lock: it must not call back into the
// stream.
class ResponseStream {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  static constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

  // ---- producer side
  // The status and headers; the first call wins. Write and Finish give a
  // plain 200 head when none was given.
  void Begin(int status, Headers headers);
  // Appends body bytes; waits while more than kMaxPendingBytes are not yet
  // taken, so a slow reader holds the producer back. False once nobody reads
  // any more (the visitor left or the server stops): the producer should stop
  // its work then.
  bool Write(std::string_view bytes);
  // The body is complete. Needed once, at the end of the producer's work.
  void Finish();
  bool finished() const;

  // ---- reader side
  enum class Read { kData, kWait, kEnd, kCancelled };
  // Copies up to `max` waiting bytes into `out` (sets `copied`). kWait: none
  // yet, and `wake` will run once there are (the caller suspends first, under
  // the lock, through `suspend`).
  Read Take(char* out, std::size_t max, std::size_t& copied, const std::function<void()>& suspend);
  // The head once given; false (and `suspend` called under the lock) while not yet.
  bool TakeHead(int& status, Headers& headers, const std::function<void()>& suspend);
  // How the reader is woken when the producer has more; cleared by Detach.
  void SetWake(std::function<void()> wake);
  // The reader is gone: later writes are refused and nobody is woken.
  void Detach();
  // The server stops: later writes are refused; a waiting reader is woken to end the answer.
  void Cancel();
  bool cancelled() const;

 private:
  void WakeLocked();

  mutable std::mutex mutex_;
  std::condition_variable roomMade_;  // the reader took bytes, or nobody reads any more
  bool begun_ = false;
  int status_ = 200;
  Headers headers_;
  std::string pending_;         // body bytes given by the producer
  std::size_t takenBytes_ = 0; // of them, those the reader has taken
  bool finished_ = false;        // the producer is done
  bool cancelled_ = false;       // no reader any more, or the server stops
  bool readerWaits_ = false;     // the reader is suspended until woken
  std::function<void()> wake_;
};

}  // namespace zefra::server
