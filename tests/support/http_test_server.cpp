/*
 * Runs an HTTP/1.1 server on a loopback port for tests, with one request per connection. The
 * constructor binds port 0 to get a free port and starts an accept thread. Each accepted socket
 * gets a worker thread that reads one request, passes it to the handler, writes the serialized
 * reply and closes the socket. The destructor sets stopping_ and shuts down the listening socket
 * to wake accept. It then joins the acceptor, and after that every worker under workersMutex_.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

namespace zefra::testing {
namespace {

// Limits on the request head and body; a request past either limit is dropped without a reply.
constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;
// Receive timeout set on each accepted socket, so a silent client frees its worker after ten
// seconds.
constexpr int kReadTimeoutSeconds = 10;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Strips spaces and tabs at both ends; text made only of blanks gives empty text.
std::string TrimBlanks(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

// Reads until `data` holds at least `size` bytes; false when the peer stops first.
bool ReadAtLeast(int fd, std::string& data, std::size_t size) {
  char buffer[16384];
  while (data.size() < size) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<HttpTestRequest> ReadRequest(int fd) {
  std::string data;
  std::size_t headEnd;
  // Each pass reads at least one more byte until the blank line that ends the head appears. It
  // gives up once more than kHeadLimit bytes have arrived without that line, or when the peer
  // stops sending.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kHeadLimit || !ReadAtLeast(fd, data, data.size() + 1)) return std::nullopt;
  }
  HttpTestRequest request;
  std::string_view head(data.data(), headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view first = head.substr(0, lineEnd);
  std::size_t space1 = first.find(' '), space2 = first.rfind(' ');
  // The request line needs two distinct spaces around the target; "GET /", which has only one
  // space, is rejected.
  if (space1 == std::string_view::npos || space2 == space1) return std::nullopt;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  while (lineEnd != std::string_view::npos) {
    std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Names are lower-cased, and a repeated header keeps only its last value, since headers is a
    // map.
    request.headers[Lower(std::string(line.substr(0, colon)))] = TrimBlanks(line.substr(colon + 1));
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    // A missing or unparsable Content-Length gives length 0, so the body is read as empty.
    length = std::strtoull(it->second.c_str(), nullptr, 10);
  }
  if (length > kBodyLimit) return std::nullopt;
  const std::size_t bodyStart = headEnd + 4;
  // Bytes already read past the head count toward the body, so only the remainder is received
  // here.
  if (!ReadAtLeast(fd, data, bodyStart + length)) return std::nullopt;
  request.body = data.substr(bodyStart, length);
  return request;
}

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string Serialize(const HttpTestReply& reply) {
  // Every reply carries a fixed reason phrase, its own Content-Length and Connection: close. The
  // handler's headers follow these.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  return out + "\r\n" + reply.body;
}

}  // namespace

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel pick a free port, which getsockname then reads back into
  // address.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("the HTTP test server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // The accept thread is started last, after port_ and listenFd_ are set, because the thread uses
  // them.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  // The lock is taken after the acceptor has been joined, so no new worker can be added while the
  // workers are being joined.
  std::lock_guard lock(workersMutex_);
  for (auto& worker : workers_) worker.join();
}

std::string HttpTestServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpTestServer::acceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Interrupted calls and aborted connections are retried. Any other failure, or the shutdown
      // done by the destructor, ends the loop.
      if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
      continue;
    }
    timeval timeout{kReadTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::lock_guard lock(workersMutex_);
    // The worker owns fd and closes it after serve, whether or not a reply was sent.
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void HttpTestServer::serve(int fd) const {
  auto request = ReadRequest(fd);
  if (!request) return;
  HttpTestReply reply;
  try {
    reply = handler_(*request);
  } catch (const std::exception& e) {
    // An exception from the handler becomes a 500 reply whose body is the exception's message.
    reply = {500, {}, e.what()};
  }
  // After the reply, a write-side shutdown signals the end to the client; the worker closes the
  // socket afterwards.
  SendAll(fd, Serialize(reply));
  ::shutdown(fd, SHUT_WR);
}

}  // namespace zefra::testing
