#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "host/core/error.h"
#include "host/core/variant.h"
#include "host/log.h"
#include "host/text.h"
#include "server/http/access_log.h"
#include "server/http/connection_deadlines.h"
#include "server/http/request_decoding.h"
#include "server/http/response_stream.h"

namespace zefra::server {

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (EqualsNoCase(k, name)) return v;
  }
  return {};
}

FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

int FileBody::release() {
  const int released = fd;
  fd = -1;
  return released;
}

void HttpResponse::setHeader(std::string name, std::string value) {
  for (auto& [k, v] : headers) {
    if (EqualsNoCase(k, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

HttpResponse HttpResponse::Plain(int status, std::string_view text) {
  HttpResponse r;
  r.status = status;
  r.body = text;
  r.setHeader("Content-Type", std::string(kPlainText));
  return r;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxPathSegmentBytes = 255;

// The library keeps a request's head, a record per query argument and per
// header, and the answer's head in one block of this size per connection; a
// request that does not fit is dropped without an answer. The library clears
// the block between the requests of a connection: a larger block costs every
// request (256 KB took a sixth of the processor time of a kept page's answer).
// 32 KB holds a request head as large as common servers take by default
// (nginx: 8 KB a line, 32 KB in all).
constexpr std::size_t kConnectionMemory = 32 * 1024;
// Query arguments that fit that block with room for a browser's headers.
// Those past the form field cap are ignored by the site anyway.
constexpr std::size_t kMaxQueryArguments = 250;

// State of one request from its request line to its answer.
struct Pending {
  HttpRequest request;
  Clock::time_point started = Clock::now();
  std::chrono::system_clock::time_point arrived = std::chrono::system_clock::now();
  std::string protocol;
  bool headRead = false;
  bool tooLarge = false;
  bool bodyUnread = false;  // the handler does not read it: only its length is kept
  std::uint64_t bodyBytes = 0;
  bool answered = false;  // refused on its head: what follows is not read
  bool refusedEarly = false;  // answered by RefuseOverlongQuery: the connection is closed
  bool logHost = false;       // HttpServerOptions::logHost
  std::shared_ptr<ResponseStream> stream;  // a streamed answer whose head is awaited
};

// What the reader of a streamed body needs; owned by the MHD response.
struct StreamLink {
  std::shared_ptr<ResponseStream> stream;
  MHD_Connection* connection;
};

// Bytes of a streamed body per read.
constexpr std::size_t kStreamBlockBytes = 32 * 1024;

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<HttpRequest*>(cls)->headers.emplace_back(key, value ? value : "");
  return MHD_YES;
}

std::string RemoteAddress(MHD_Connection* connection) {
  const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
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

ConnectionDeadlines::Connection* DeadlineOf(MHD_Connection* connection) {
  const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ConnectionDeadlines::Connection*>(info->socket_context) : nullptr;
}

// An answer after which the connection is closed: what follows on it cannot be trusted to start a request.
HttpResponse ClosingAnswer(int status, const char* text) {
  HttpResponse r = HttpResponse::Plain(status, text);
  r.setHeader("Connection", "close");
  return r;
}

// At most 18 digits: the length then fits a 64-bit number.
bool IsLength(std::string_view s) { return s.size() <= 18 && text::IsDigits(s); }

// The body length the request declares, if any; false when the Content-Length
// fields disagree or are not numbers (the framing is then ambiguous).
bool DeclaredLength(const HttpRequest& request, std::optional<std::uint64_t>& length) {
  for (const auto& [name, value] : request.headers) {
    if (!EqualsNoCase(name, "Content-Length")) continue;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (!IsLength(item)) return false;
      const std::uint64_t n = std::stoull(std::string(item));
      if (length && *length != n) return false;
      length = n;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
}

// The library keeps "Transfer-Encoding : chunked" under a name with a space,
// which would slip past the framing checks.
bool SpaceInAName(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name.find_first_of(" \t") != std::string::npos) return true;
  }
  return false;
}

// Whether the request comes with a body: a length above zero, or chunks.
bool DeclaresBody(const HttpRequest& request) {
  std::optional<std::uint64_t> length;
  return (DeclaredLength(request, length) && length.value_or(0) > 0) || !request.header("Transfer-Encoding").empty();
}

// Requests answered here without reaching the handler.
std::optional<HttpResponse> Refusal(const HttpRequest& request, const HttpServerOptions& options) {
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    HttpResponse r = ClosingAnswer(405, "Method not allowed\n");
    r.setHeader("Allow", "GET, HEAD, POST");
    return r;
  }
  if (SpaceInAName(request)) return ClosingAnswer(400, "Bad request: space in a header name\n");
  std::optional<std::uint64_t> length;
  if (!DeclaredLength(request, length)) return ClosingAnswer(400, "Bad request: conflicting Content-Length\n");
  const bool chunked = !request.header("Transfer-Encoding").empty();
  if (chunked && length) return ClosingAnswer(400, "Bad request: both Content-Length and Transfer-Encoding\n");
  for (unsigned char c : request.path) {
    if (c < 0x20 || c == 0x7f) return ClosingAnswer(400, "Bad request: control character in the path\n");
  }
  std::size_t segment = 0;
  for (char c : request.path) {
    segment = (c == '/' || c == '\\') ? 0 : segment + 1;
    if (segment > kMaxPathSegmentBytes) return ClosingAnswer(414, "Path segment too long\n");
  }
  if (length && *length > options.maxBodyBytes) return ClosingAnswer(413, "Request body too large\n");
  return std::nullopt;
}

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  Handler handler;
  MHD_Daemon* daemon = nullptr;
  std::unique_ptr<ConnectionDeadlines> deadline;

  // The threads of streamed answers, joined once their stream is finished (or at Stop).
  struct Producer {
    std::thread thread;
    std::shared_ptr<ResponseStream> stream;
  };
  std::mutex producersMutex;
  std::list<Producer> producers;
  // Streams whose producer a worker of the handler's runs (HttpResponse::produceOn): cancelled at Stop.
  std::list<std::shared_ptr<ResponseStream>> handedOn;
  bool stopping = false;  // under producersMutex: no new producer starts

  static std::function<void()> Production(std::shared_ptr<ResponseStream> stream,
                                          std::function<void(ResponseStream&)> produce) {
    return [stream = std::move(stream), produce = std::move(produce)] {
      try {
        produce(*stream);
      } catch (const std::exception& e) {
        host::Log(host::LogLevel::kError, std::string("streamed answer failed: ") + e.what());
      }
      stream->Finish();
    };
  }

  // False when the cap is reached, `produceOn` refuses or the server stops.
  bool StartProducer(const std::shared_ptr<ResponseStream>& stream, std::function<void(ResponseStream&)> produce,
                     const std::function<bool(std::function<void()>)>& produceOn) {
    std::lock_guard lock(producersMutex);
    for (auto it = producers.begin(); it != producers.end();) {
      if (it->stream->finished()) {
        it->thread.join();
        it = producers.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(handedOn, [](const auto& handed) { return handed->finished(); });
    if (stopping) return false;
    if (produceOn) {
      if (!produceOn(Production(stream, std::move(produce)))) return false;
      handedOn.push_back(stream);
      return true;
    }
    if (producers.size() >= options.maxStreams) return false;
    producers.push_back({std::thread(Production(stream, std::move(produce))), stream});
    return true;
  }

  void StopProducers() {
    std::list<Producer> running;
    std::list<std::shared_ptr<ResponseStream>> handed;
    {
      std::lock_guard lock(producersMutex);
      stopping = true;
      running.swap(producers);
      handed.swap(handedOn);
    }
    for (auto& stream : handed) stream->Cancel();
    for (auto& producer : running) producer.stream->Cancel();
    for (auto& producer : running) producer.thread.join();
  }

  static ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
    auto* link = static_cast<StreamLink*>(cls);
    std::size_t copied = 0;
    switch (link->stream->Take(buffer, max, copied, [link] { MHD_suspend_connection(link->connection); })) {
      case ResponseStream::Read::kData: return static_cast<ssize_t>(copied);
      case ResponseStream::Read::kWait: return 0;
      case ResponseStream::Read::kEnd: return MHD_CONTENT_READER_END_OF_STREAM;
      case ResponseStream::Read::kCancelled: break;
    }
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }

  static void FreeStream(void* cls) {
    auto* link = static_cast<StreamLink*>(cls);
    link->stream->Detach();
    delete link;
  }

  // Sends the head of a streamed answer once its producer has given it; until then the connection sleeps.
  static MHD_Result SendStreamHead(MHD_Connection* connection, Pending& pending) {
    int status = 200;
    ResponseStream::Headers headers;
    if (!pending.stream->TakeHead(status, headers, [connection] { MHD_suspend_connection(connection); })) {
      return MHD_YES;
    }
    auto* link = new StreamLink{pending.stream, connection};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlockBytes, &ReadStream, link, &FreeStream);
    if (!response) {
      FreeStream(link);
      host::Log(host::LogLevel::kError, "cannot build the streamed answer to " + pending.request.rawPath);
      return MHD_NO;
    }
    HttpResponse answer;
    answer.status = status;
    answer.headers = std::move(headers);
    return Queue(connection, pending, answer, response, std::nullopt);
  }

  static void LogRequest(const Pending& pending, const HttpResponse& answer, std::optional<std::uint64_t> bytes) {
    if (!host::LogEnabled(host::LogLevel::kInfo)) return;
    const auto& r = pending.request;
    const std::string target = r.queryString.empty() ? r.rawPath : r.rawPath + "?" + r.queryString;
    if (r.method == "HEAD") bytes = 0;
    const std::string referrer = r.header("Referer");
    const std::string agent = r.header("User-Agent");
    const std::string host = pending.logHost ? r.header("Host") : std::string();
    const AccessRecord record{
        .host = host,
        .address = r.remoteAddress,
        .time = pending.arrived,
        .method = r.method,
        .target = target,
        .protocol = pending.protocol,
        .status = answer.status,
        .bytes = bytes,
        .referrer = referrer,
        .agent = agent,
        .duration = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pending.started),
    };
    host::LogFormatted(host::LogLevel::kInfo, AccessLogLine(host::CurrentLogFormat(), record));
  }

  static MHD_Result Send(MHD_Connection* connection, const Pending& pending, HttpResponse& answer) {
    MHD_Response* response =
        answer.file ? MHD_create_response_from_fd_at_offset64(answer.file->length, answer.file->fd,
                                                              answer.file->offset)
                    : MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
    if (!response) {
      host::Log(host::LogLevel::kError, "cannot build the answer to " + pending.request.rawPath);
      return MHD_NO;
    }
    const std::uint64_t bytes = answer.file ? answer.file->length : answer.body.size();
    if (answer.file) answer.file->release();  // the response closes it now
    return Queue(connection, pending, answer, response, bytes);
  }

  // Adds the headers of `answer` to `response`, queues it and drops this side's reference.
  static MHD_Result Queue(MHD_Connection* connection, const Pending& pending, const HttpResponse& answer,
                          MHD_Response* response, std::optional<std::uint64_t> bytes) {
    for (const auto& [name, value] : answer.headers) {
      if (MHD_add_response_header(response, name.c_str(), value.c_str()) != MHD_YES) {
        host::Log(host::LogLevel::kWarning, "dropped the unusable answer header " + name + " of " +
                                                pending.request.rawPath);
      }
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    if (queued != MHD_YES) {
      host::Log(host::LogLevel::kWarning, "cannot send the answer to " + pending.request.rawPath);
    }
    LogRequest(pending, answer, bytes);
    return queued;
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                              const char* version, const char* uploadData, size_t* uploadSize, void** state) {
    auto* self = static_cast<Impl*>(cls);
    auto* pending = static_cast<Pending*>(*state);
    auto& request = pending->request;
    if (pending->refusedEarly) return MHD_NO;
    if (!pending->headRead) {
      pending->headRead = true;
      if (auto* watched = DeadlineOf(connection)) self->deadline->HeadArrived(watched);
      request.method = method;
      pending->protocol = version ? version : "";
      request.path = PercentDecode(request.rawPath, false);
      request.remoteAddress = RemoteAddress(connection);
      MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &request);
      if (auto refusal = Refusal(request, self->options)) {
        pending->answered = true;
        return Send(connection, *pending, *refusal);
      }
      // Without a body there is nothing to keep or drop: the handler is not asked (its answer may cost a
      // look at the site's files, or opening a site of many).
      pending->bodyUnread = self->options.readsBody && DeclaresBody(request) && !self->options.readsBody(request);
      return MHD_YES;
    }
    if (pending->answered) {
      *uploadSize = 0;
      return MHD_YES;
    }
    if (pending->stream) return SendStreamHead(connection, *pending);
    if (*uploadSize > 0) {
      if (auto* watched = DeadlineOf(connection)) self->deadline->BodyReceived(watched, *uploadSize);
      // A chunked body declares no length: it is measured as it comes.
      pending->bodyBytes += *uploadSize;
      if (pending->bodyBytes > self->options.maxBodyBytes) {
        pending->tooLarge = true;
        std::string().swap(request.body);
      } else if (!pending->bodyUnread) {
        request.body.append(uploadData, *uploadSize);
      }
      *uploadSize = 0;
      return MHD_YES;
    }
    if (auto* watched = DeadlineOf(connection)) self->deadline->RequestRead(watched);
    HttpResponse answer;
    if (pending->tooLarge) {
      answer = ClosingAnswer(413, "Request body too large\n");
    } else {
      try {
        answer = self->handler(request);
      } catch (const std::exception& e) {
        host::Log(host::LogLevel::kError, "request " + request.rawPath + " failed: " + e.what());
        answer = HttpResponse::Plain(500, "Internal server error\n");
      }
    }
    if (answer.produce) {
      auto stream = std::make_shared<ResponseStream>();
      stream->SetWake([connection] { MHD_resume_connection(connection); });
      if (self->StartProducer(stream, std::move(answer.produce), answer.produceOn)) {
        pending->stream = std::move(stream);
        return SendStreamHead(connection, *pending);
      }
      host::Log(host::LogLevel::kWarning,
                "refused " + request.rawPath + ": " +
                    (answer.produceOn ? std::string("its queue is full")
                                      : std::to_string(self->options.maxStreams) + " long answers already run"));
      answer = HttpResponse::Plain(503, "Busy: try again later\n");
      answer.setHeader("Retry-After", "10");
    }
    return Send(connection, *pending, answer);
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
    auto* pending = static_cast<Pending*>(*state);
    // The connection may go away now: the producer must not wake it any more.
    if (pending && pending->stream) pending->stream->Detach();
    delete pending;
    *state = nullptr;
    if (auto* watched = DeadlineOf(connection)) static_cast<Impl*>(cls)->deadline->RequestDone(watched);
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto& deadline = *static_cast<Impl*>(cls)->deadline;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (info) *socketContext = deadline.Opened(info->connect_fd, RemoteAddress(connection));
    } else if (*socketContext) {
      deadline.Closed(static_cast<ConnectionDeadlines::Connection*>(*socketContext));
      *socketContext = nullptr;
    }
  }

  // The raw request line target, which the request keeps as sent: MHD hands
  // the handler a path already decoded and cut at a "%00".
  static void* OnUri(void* cls, const char* uri, MHD_Connection* connection) {
    auto* pending = new Pending;
    pending->logHost = static_cast<Impl*>(cls)->options.logHost;
    std::string_view target = uri ? uri : "";
    const auto q = target.find('?');
    pending->request.rawPath = std::string(target.substr(0, q));
    if (q != std::string_view::npos) pending->request.queryString = std::string(target.substr(q + 1));
    const auto& query = pending->request.queryString;
    const auto separators = static_cast<std::size_t>(std::count(query.begin(), query.end(), '&'));
    if (!query.empty() && separators >= kMaxQueryArguments) {
      pending->refusedEarly = true;
      RefuseOverlongQuery(connection);
      if (auto* watched = DeadlineOf(connection)) static_cast<Impl*>(cls)->deadline->CloseSoon(watched);
    }
    return pending;
  }

  // The library splits the query into its block before any handler runs, and
  // when it does not fit, it cannot answer and leaves the connection to the
  // head deadline. This runs first: it answers on the socket itself, which
  // nothing writes to while a head is read. The answer is whole (its length
  // given, "Connection: close"). The socket is shut down by the deadline
  // watcher, as a late head's is, never here: shutting it down under the
  // library's parsing of the query makes the library crash when it stops.
  static void RefuseOverlongQuery(MHD_Connection* connection) {
    static const std::string kAnswer = [] {
      constexpr std::string_view kBody = "Too many query arguments\n";
      return "HTTP/1.1 414 URI Too Long\r\nConnection: close\r\nContent-Type: " + std::string(HttpResponse::kPlainText) +
             "\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + std::string(kBody);
    }();
    const std::string address = RemoteAddress(connection);
    host::Log(host::LogLevel::kInfo, "refused a request from " + address + ": more than " +
                                         std::to_string(kMaxQueryArguments) + " query arguments");
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const int fd = info ? info->connect_fd : -1;
    // Nothing else is queued on the socket while a head is read: its send buffer takes this answer whole.
    const bool sent = fd >= 0 && ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(kAnswer.size());
    if (!sent) {
      host::Log(host::LogLevel::kInfo, "the refusal to " + address + " was not sent whole");
    }
  }

  // The library's own messages (refused connections, broken peers) are routine on a public server.
  static void OnLibraryMessage(void*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    host::Log(host::LogLevel::kDebug, "http: " + std::string(text));
  }
};

HttpServer::HttpServer(HttpServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  const auto& o = impl_->options;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.host.c_str(), &addr.sin_addr) != 1) throw Error("not an IPv4 address: " + o.host);
  {
    std::lock_guard lock(impl_->producersMutex);
    impl_->stopping = false;
  }
  impl_->deadline = std::make_unique<ConnectionDeadlines>(ConnectionDeadlines::Limits{
      .headTime = o.requestHeadTime,
      .bodyTime = o.requestBodyTime,
      .bodyMinRate = o.requestBodyMinRate,
      .maxConnections = o.maxConnections,
  });
  impl_->deadline->Start();
  const unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME;
  // The logger comes first: the library reports on the options after it through it.
  impl_->daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Impl::OnRequest, impl_.get(), MHD_OPTION_EXTERNAL_LOGGER, &Impl::OnLibraryMessage,
      nullptr, MHD_OPTION_SOCK_ADDR, &addr,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(o.threads), MHD_OPTION_CONNECTION_TIMEOUT, o.idleSeconds,
      MHD_OPTION_CONNECTION_LIMIT, o.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      o.maxConnectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, impl_.get(), MHD_OPTION_NOTIFY_CONNECTION,
      &Impl::OnConnection, impl_.get(), MHD_OPTION_URI_LOG_CALLBACK, &Impl::OnUri, impl_.get(), MHD_OPTION_END);
  if (!impl_->daemon) {
    impl_->deadline->Stop();
    throw Error("cannot listen on " + o.host + ":" + std::to_string(o.port));
  }
  const auto* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : o.port;
}

std::string HttpServer::ownAddress() const {
  std::string shown = impl_->options.host;
  if (shown.empty() || shown == "0.0.0.0") shown = "127.0.0.1";
  if (shown == "::") shown = "::1";
  if (shown.find(':') != std::string::npos) shown = "[" + shown + "]";
  return "http://" + shown + ":" + std::to_string(port_);
}

void HttpServer::Stop() {
  // Every streamed connection is awake again once its producer has ended; the library stops only then.
  impl_->StopProducers();
  if (impl_->daemon) {
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
  }
  if (impl_->deadline) impl_->deadline->Stop();
}

}  // namespace zefra::server
