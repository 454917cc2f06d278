#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zefra::testing {

struct HttpTestRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;    // the bytes as sent (Content-Length)
};

struct HttpTestReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // bytes as they go out
};

// A small HTTP/1.1 server on 127.0.0.1 at a free port: each connection is
// served on its own thread by the handler and closed after one answer.
// Stopped in the destructor.
class HttpTestServer {
 public:
  using Handler = std::function<HttpTestReply(const HttpTestRequest&)>;

  explicit HttpTestServer(Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

 private:
  void acceptLoop();
  void serve(int fd) const;

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex workersMutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace zefra::testing
