/*
 * Acts as an HTTP/1.1 client against a server on the loopback address for tests. HttpGet and
 * HttpPost compose the request text and hand it to SendRaw. SendRaw writes the request, reads
 * until the server closes, and then splits the status, headers and body into an HttpProbeAnswer.
 * Header names are lower-cased as they are stored, so header() and all() expect lower-case names.
 * A chunked body is joined back into plain bytes before it is returned.
 */
#include "tests/support/http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zefra::testing {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Joins a chunked body, where each chunk is a hex size line, CRLF, the bytes and a trailing CRLF.
// For "5\r\nhello\r\n0\r\n\r\n" it reads size 5, appends "hello", moves on to the "0" line and
// stops there.
std::string Dechunk(const std::string& body) {
  std::string out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    std::size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) break;
    out.append(body, eol + 2, size);
    // Skips the chunk's bytes and the CRLF that follows them.
    pos = eol + 2 + size + 2;
  }
  return out;
}

}  // namespace

// Returns empty text when the header is absent. For a repeated header it returns one of its
// values, so use all() to get every value.
std::string HttpProbeAnswer::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

std::vector<std::string> HttpProbeAnswer::all(const std::string& lowerName) const {
  std::vector<std::string> values;
  auto [b, e] = headers.equal_range(lowerName);
  for (auto it = b; it != e; ++it) values.push_back(it->second);
  return values;
}

HttpProbeAnswer SendRaw(int port, const std::string& requestBytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  // Bounds each recv at ten seconds, so a server that never closes cannot hang the test.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::size_t sent = 0;
  while (sent < requestBytes.size()) {
    ssize_t n = send(fd, requestBytes.data() + sent, requestBytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // Reads until the server closes the connection or the timeout expires. This is why requests must
  // ask for Connection: close.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  close(fd);
  HttpProbeAnswer answer;
  if (raw.empty()) return answer;  // the server closed the connection without answering
  std::size_t headEnd = raw.find("\r\n\r\n");
  if (raw.size() < 12 || headEnd == std::string::npos) throw std::runtime_error("no HTTP answer: " + raw);
  // The status code sits at offset 9 of the status line: in "HTTP/1.1 404 Not Found", characters 9
  // to 11 are "404".
  answer.status = std::stoi(raw.substr(9, 3));
  // Header lines start after the status line and run up to the blank line at headEnd.
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < headEnd) {
    std::size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Leading spaces after the colon are dropped, and a header with nothing after them stores
      // empty text.
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      answer.headers.emplace(Lower(line.substr(0, colon)), v == std::string::npos ? "" : line.substr(v));
    }
    pos = eol + 2;
  }
  answer.body = raw.substr(headEnd + 4);
  if (Lower(answer.header("transfer-encoding")) == "chunked") answer.body = Dechunk(answer.body);
  return answer;
}

HttpProbeAnswer HttpGet(int port, const std::string& target, const std::vector<std::string>& headers) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  for (const auto& h : headers) request += h + "\r\n";
  return SendRaw(port, request + "\r\n");
}

HttpProbeAnswer HttpPost(int port, const std::string& target, const std::string& body,
                         const std::vector<std::string>& headers) {
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  bool typed = false;
  for (const auto& h : headers) {
    request += h + "\r\n";
    // Records whether the caller gave its own Content-Type, compared case-insensitively, so the
    // form default below is added only when none was given.
    typed = typed || Lower(h).rfind("content-type:", 0) == 0;
  }
  if (!typed) request += "Content-Type: application/x-www-form-urlencoded\r\n";
  return SendRaw(port, request + "\r\n" + body);
}

}  // namespace zefra::testing
