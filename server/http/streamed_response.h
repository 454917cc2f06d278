#pragma once
#include <functional>
#include <string_view>

#include "host/host_objects.h"
#include "server/http/response_stream.h"

namespace zefra::server {

// The response of a page whose flushes reach the visitor at once: each flush
// sends what was written since, in the site's code page, through `out`. The
// head is made at the first flush by `beginHead` (which calls out.Begin), so
// cookies, a redirect or a status set after it no longer reach the visitor.
// When nobody reads the stream any more, a flush ends the page (ResponseEnd).
// Used by the page's thread only; `out` must outlive it.
class StreamedResponse : public host::Response {
 public:
  StreamedResponse(ResponseStream& out, std::function<void()> beginHead)
      : out_(out), beginHead_(std::move(beginHead)) {}
  bool begun() const { return begun_; }

 protected:
  void onFlush(std::string_view pending) override;

 private:
  ResponseStream& out_;
  std::function<void()> beginHead_;
  bool begun_ = false;
};

}  // namespace zefra::server
