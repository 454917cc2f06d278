#include "host/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

#include "host/core/error.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// libcurl's global state is set up once, while the library loads.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr std::chrono::milliseconds kConnectTimeout{30000};
constexpr std::chrono::seconds kStallTimeout{50};

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

curl_slist* HeaderList(const std::vector<std::string>& headers, const char* last) {
  curl_slist* list = nullptr;
  auto add = [&list](const char* line) {
    curl_slist* grown = curl_slist_append(list, line);
    if (!grown) {
      curl_slist_free_all(list);
      throw Error("HTTP client is out of memory");
    }
    list = grown;
  };
  for (const auto& header : headers) add(header.c_str());
  add(last);
  return list;
}

// A POST of `body`, or a GET without one.
HttpClient::Answer Exchange(const std::string& url, std::optional<std::string_view> body,
                            const std::vector<std::string>& headers) {
  // One handle per thread, reset for each exchange: it keeps its connections
  // open, so a run of requests to one server (static generation) reuses them.
  thread_local std::unique_ptr<CURL, EasyCleanup> curl(kCurlReady ? curl_easy_init() : nullptr);
  if (!curl) throw Error("HTTP client could not be started");
  curl_easy_reset(curl.get());
  // The body goes at once; waiting for "100 Continue" would only delay it.
  std::unique_ptr<curl_slist, ListCleanup> list(HeaderList(headers, "Expect:"));

  HttpClient::Answer response;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kStallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  if (body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // A null body would make libcurl read one from standard input.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->empty() ? "" : body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    throw Error("HTTP request to " + url + " failed: " + (errorText[0] ? errorText : curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  // The headers of the last answer, after any redirect.
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(c, CURLH_HEADER, -1, h));) {
    response.headers.emplace_back(h->name, h->value);
  }
  return response;
}

}  // namespace

std::string HttpClient::Answer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return {};
}

HttpClient::Answer HttpClient::Post(const std::string& url, std::string_view body,
                                    const std::vector<std::string>& headers) {
  return Exchange(url, body, headers);
}

HttpClient::Answer HttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
  return Exchange(url, std::nullopt, headers);
}

}  // namespace zefra::host
