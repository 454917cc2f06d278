/*
 * Wraps libmicrohttpd. Start binds an IPv4 address and starts a daemon with a thread pool. Three
 * callbacks carry each request. OnUri creates the Pending state with the raw path and query.
 * OnRequest fills it with the headers and body over several calls, then runs the handler.
 * OnCompleted deletes the state when the request ends.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstring>

#include "host/core/error.h"
#include "host/core/variant.h"

namespace zefra::server {

// Returns the first header whose name matches in any case. The result is empty when there is none,
// which cannot be told apart from an empty value.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualsNoCase(k, name)) return v;
  }
  return {};
}

// Replaces the value of the first header of that name, in any case, keeping its position and
// spelling; otherwise appends.
void HttpResponse::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (EqualsNoCase(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

namespace {

// State of one request while its body arrives.
struct Pending {
  HttpRequest request;
  bool started = false;
  // Once set, body bytes are still consumed but dropped, and the answer is 413.
  bool tooLarge = false;
};

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<HttpRequest*>(cls)->headers.emplace_back(key, value ? value : "");
  return MHD_YES;
}

std::string RemoteAddress(MHD_Connection* connection) {
  const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // Empty when the address is unknown. buf starts zeroed, so a family other than IPv4 or IPv6 also
  // gives an empty string.
  if (!info || !info->client_addr) return {};
  char buf[INET6_ADDRSTRLEN] = {};
  const sockaddr* addr = info->client_addr;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else if (addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

MHD_Result Send(MHD_Connection* connection, const HttpResponse& answer) {
  // MUST_COPY has libmicrohttpd copy the body, so `answer` may die once this returns. Destroying
  // the response after queueing drops only this reference.
  MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                            MHD_RESPMEM_MUST_COPY);
  for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return result;
}

HttpResponse TextAnswer(int status, const char* text) {
  HttpResponse r;
  r.status = status;
  r.body = text;
  r.setHeader("Content-Type", "text/plain; charset=utf-8");
  return r;
}

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  Handler handler;
  MHD_Daemon* daemon = nullptr;

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* uploadData, size_t* uploadSize, void** state) {
    auto* self = static_cast<Impl*>(cls);
    auto* pending = static_cast<Pending*>(*state);
    // Called at least twice per request: first with the head only, then with each piece of the
    // body, and last with *uploadSize zero, when the answer is queued.
    if (!pending->started) {
      pending->started = true;
      pending->request.method = method;
      pending->request.path = url;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &pending->request);
      const std::string length = pending->request.header("Content-Length");
      // A declared length over the limit is caught before any body arrives. For example, 9000000
      // against the default 8388608 marks the request too large at once.
      if (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > self->options.maxBodyBytes) {
        pending->tooLarge = true;
      }
      return MHD_YES;
    }
    if (*uploadSize > 0) {
      if (!pending->tooLarge) {
        // The running total is checked too, for bodies with no Content-Length or longer than
        // declared. The bytes kept so far are freed.
        if (pending->request.body.size() + *uploadSize > self->options.maxBodyBytes) {
          pending->tooLarge = true;
          pending->request.body.clear();
        } else {
          pending->request.body.append(uploadData, *uploadSize);
        }
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    if (pending->tooLarge) return Send(connection, TextAnswer(413, "Request body too large\n"));
    pending->request.remoteAddress = RemoteAddress(connection);
    HttpResponse answer;
    try {
      answer = self->handler(pending->request);
    } catch (const std::exception& e) {
      // A std::exception from the handler gives a plain 500.
      answer = TextAnswer(500, "Internal server error\n");
    }
    return Send(connection, answer);
  }

  static void OnCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Pending*>(*state);
    *state = nullptr;
  }

  // The raw request line target: MHD hands the path already split from the query.
  static void* OnUri(void*, const char* uri, MHD_Connection*) {
    // Its return value becomes the *state that OnRequest sees, so the Pending exists before the
    // first OnRequest call.
    auto* pending = new Pending;
    std::string target = uri ? uri : "";
    auto q = target.find('?');
    pending->request.rawPath = target.substr(0, q);
    if (q != std::string::npos) pending->request.queryString = target.substr(q + 1);
    return pending;
  }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(impl_->options.port));
  // Only dotted IPv4 text is accepted; a host name or an IPv6 address is refused before anything
  // is bound.
  if (inet_pton(AF_INET, impl_->options.host.c_str(), &addr.sin_addr) != 1) {
    throw Error("not an IPv4 address: " + impl_->options.host);
  }
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
  // Each connection gets 64 KiB of libmicrohttpd memory and is closed after timeoutSeconds idle.
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Impl::OnRequest, impl_.get(), MHD_OPTION_SOCK_ADDR, &addr,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(impl_->options.threads), MHD_OPTION_CONNECTION_TIMEOUT,
      impl_->options.timeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, nullptr, MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnUri, nullptr,
      MHD_OPTION_END);
  if (!impl_->daemon) {
    throw Error("cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port));
  }
  const auto* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  // With port 0 the system picks a free port; it is read back here so that port() reports it.
  port_ = info ? info->port : impl_->options.port;
}

void HttpServer::Stop() {
  // Resetting daemon makes a second call, such as the one from the destructor after Stop, do
  // nothing.
  if (impl_->daemon) {
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
  }
}

}  // namespace zefra::server
