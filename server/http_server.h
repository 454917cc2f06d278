#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zefra::server {

struct HttpRequest {
  std::string method;
  std::string path;         // decoded path, without the query string
  std::string rawPath;      // as sent, percent-encoded
  std::string queryString;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remoteAddress;
  std::string header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  void setHeader(std::string name, std::string value);
};

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = 4;
  std::size_t maxBodyBytes = 8 * 1024 * 1024;
  unsigned timeoutSeconds = 30;
};

// An HTTP/1.1 server (libmicrohttpd, thread pool, keep-alive). Each request
// is handed to the handler on one of the pool's threads; a body over the
// limit is answered 413 without calling the handler.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  HttpServer(HttpServerOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Throws zefra::Error when the address cannot be bound.
  void Start();
  void Stop();
  int port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace zefra::server
