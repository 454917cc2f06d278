#pragma once
#include <map>
#include <string>
#include <vector>

namespace zefra::testing {

struct HttpProbeAnswer {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const;
  std::vector<std::string> all(const std::string& lowerName) const;
};

// Sends raw request bytes to 127.0.0.1:port and reads the whole answer (the
// request should ask for "Connection: close"). Status 0 when the server closed
// the connection without answering; std::runtime_error for a garbled answer.
HttpProbeAnswer SendRaw(int port, const std::string& requestBytes);

// A GET or POST with "Connection: close" and the given extra header lines.
HttpProbeAnswer HttpGet(int port, const std::string& target, const std::vector<std::string>& headers = {});
HttpProbeAnswer HttpPost(int port, const std::string& target, const std::string& body,
                         const std::vector<std::string>& headers = {});

}  // namespace zefra::testing
