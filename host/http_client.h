#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::host {

// A synchronous HTTP client on libcurl, standing in for the server-side
// request object: http and https only, redirects followed, the answer's body
// returned whatever its status. Its time-outs are the request object's: name
// resolution and connection within 30 seconds, and once connected the
// exchange fails when no byte moves for 50 seconds. A failed exchange (name
// not found, refused, timed out) throws zefra::Error with libcurl's description.
// Each thread has its own libcurl handle, kept between calls with its open
// connections (reused by later calls to the same server): any thread may call it.
class HttpClient {
 public:
  // What the other server answered.
  struct Answer {
    long status = 0;
    std::string body;  // the bytes as they arrived
    std::vector<std::pair<std::string, std::string>> headers;  // of the last answer, after any redirect
    // The first header of that name (letter case ignored), empty when none.
    std::string header(std::string_view name) const;
  };

  // Sends `body` as it stands; Content-Length is its length in bytes.
  // `headers` are "Name: value" lines added to the request.
  static Answer Post(const std::string& url, std::string_view body, const std::vector<std::string>& headers = {});
  // Asks for `url` as a visitor's browser does.
  static Answer Get(const std::string& url, const std::vector<std::string>& headers = {});
};

}  // namespace zefra::host
