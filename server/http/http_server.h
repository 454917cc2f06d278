#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/server_limits.h"

namespace zefra::server {

class ResponseStream;

struct HttpRequest {
  std::string method;
  std::string path;         // percent-decoded, without the query string
  std::string rawPath;      // as sent, percent-encoded
  std::string queryString;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remoteAddress;
  std::string header(std::string_view name) const;
};

// Bytes [offset, offset + length) of an open file, sent from its descriptor.
// The body owns the descriptor and closes it unless it is handed on.
struct FileBody {
  FileBody(int descriptor, std::uint64_t from, std::uint64_t count) : fd(descriptor), offset(from), length(count) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int release();

  int fd;
  std::uint64_t offset;
  std::uint64_t length;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::unique_ptr<FileBody> file;  // sent in place of `body` when set
  // When set, the answer is made by this function on a thread of its own and
  // sent as it comes (see ResponseStream); status, headers and body above are
  // not used. The function gives the head and the body through the stream.
  std::function<void(ResponseStream&)> produce;
  // When set, `produce` is handed to this in place of a thread of the server's
  // own (a worker of the handler's, taking none of the maxStreams places): it
  // runs the given function later, or returns false to refuse (answered 503).
  std::function<bool(std::function<void()>)> produceOn;
  void setHeader(std::string name, std::string value);

  static constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
  // A short plain-text answer, as error answers are ("Forbidden\n").
  static HttpResponse Plain(int status, std::string_view text);
};

// Where the server listens, its pool, and the transport's limits, whose
// defaults and meaning are host::ServerLimits'.
struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;
  int threads = 4;
  std::size_t maxBodyBytes = host::ServerLimits{}.maxBodyBytes;
  unsigned idleSeconds = host::ServerLimits{}.idleSeconds;
  unsigned maxConnections = host::ServerLimits{}.maxConnections;
  unsigned maxConnectionsPerAddress = host::ServerLimits{}.maxConnectionsPerAddress;
  std::chrono::milliseconds requestHeadTime = std::chrono::seconds(host::ServerLimits{}.requestHeadSeconds);
  std::chrono::milliseconds requestBodyTime = std::chrono::seconds(host::ServerLimits{}.requestBodySeconds);
  std::uint64_t requestBodyMinRate = host::ServerLimits{}.requestBodyMinRate;
  unsigned maxStreams = host::ServerLimits{}.maxStreams;
  // Whether each request's line in the log names the Host it asked for (a server of many sites).
  bool logHost = false;
  // Whether the handler reads the body of a request, asked once its head is in and
  // only when it declares a body (unset: always). A body it does not read is
  // received and measured, not kept.
  std::function<bool(const HttpRequest&)> readsBody;
};

// An HTTP/1.1 server (libmicrohttpd, thread pool, keep-alive). Each request
// is handed to the handler on one of the pool's threads. Requests the
// handler must not see are answered here and the connection is closed:
// methods other than GET, HEAD and POST (405), ambiguous body framing and
// header names with a space (400), control characters in the path (400), an
// over-long path segment or too many query arguments (414) and bodies over the
// limit (413). Every request is logged on one line (see AccessLogLine).
// Connections whose request comes too slowly are closed (see ConnectionDeadlines).
//
// An answer with `produce` runs on a thread of the server's own, never on the
// pool: it may take long and may ask this same server for pages while it runs.
// Its connection sleeps until the function gives the head, and again whenever
// the body it gives has all been sent.
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  HttpServer(HttpServerOptions options, Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Throws zefra::Error when the address cannot be bound.
  void Start();
  // Refuses new streamed answers, stops those running (their next write is
  // refused) and waits for their threads, then closes every connection.
  void Stop();
  int port() const { return port_; }
  // "http://HOST:PORT" of the listening address; a wildcard address names this machine's loopback.
  // REQUIRES: started.
  std::string ownAddress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace zefra::server
