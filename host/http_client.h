#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::host {

struct HttpResponse {
  long status = 0;
  std::string body;  // the bytes as they arrived
};

// A synchronous HTTP client on libcurl, standing in for the server-side
// request object: http and https only, redirects followed, the answer's body
// returned whatever its status. A failed exchange (name not found, refused,
// timed out) throws zefra::Error with libcurl's description.
class HttpClient {
 public:
  // The server-side request object's time-outs: name resolution and connection
  // within `connect`; once connected, the exchange fails when no byte moves for `stall`.
  struct Timeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds stall{50000};
  };

  HttpClient() = default;
  explicit HttpClient(Timeouts timeouts) : timeouts_(timeouts) {}

  // Sends `body` as it stands; Content-Length is its length in bytes.
  // `headers` are "Name: value" lines added to the request.
  HttpResponse Post(const std::string& url, std::string_view body, const std::vector<std::string>& headers = {}) const;
  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {}) const;

 private:
  HttpResponse Perform(const std::string& url, const std::string_view* body,
                       const std::vector<std::string>& headers) const;
  Timeouts timeouts_;
};

}  // namespace zefra::host
