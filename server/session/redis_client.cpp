#include "server/session/redis_client.h"

#include <curl/curl.h>
#include <hiredis/hiredis.h>

#include <charconv>
#include <unordered_map>

#include "host/log.h"
#include "host/text.h"

namespace zefra::server {
namespace {

// Two seconds, used both to connect and as the read and write timeout of every command.
constexpr timeval kTimeout{2, 0};

// Frees a hiredis reply when it leaves scope, including when Send throws after receiving it.
struct ReplyFree {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// Copies the reply into an owned Reply, recursing into arrays, so the result outlives
// freeReplyObject; any other reply type yields nil false and every other field empty.
RedisClient::Reply Convert(const redisReply& reply) {
  RedisClient::Reply out;
  out.nil = reply.type == REDIS_REPLY_NIL;
  switch (reply.type) {
    case REDIS_REPLY_INTEGER: out.integer = reply.integer; break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS: out.text.assign(reply.str, reply.len); break;
    case REDIS_REPLY_ARRAY:
      out.elements.reserve(reply.elements);
      for (std::size_t i = 0; i < reply.elements; ++i) out.elements.push_back(Convert(*reply.element[i]));
      break;
    default: break;
  }
  return out;
}

// to_chars without a precision writes the shortest text that reads back as the same double, which
// fits in 32 characters.
std::string Number(double d) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
  return std::string(buffer, end);
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed address into `into`; false when the address has none.
bool UrlPart(CURLU* url, CURLUPart part, std::string& into, unsigned flags = 0) {
  char* value = nullptr;
  const CURLUcode got = curl_url_get(url, part, &value, flags);
  // The NO_* codes only mean the part is absent, so the caller keeps its default; any other
  // failure means the address itself is unreadable.
  switch (got) {
    case CURLUE_OK: break;
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_HOST:
    case CURLUE_NO_PORT:
    case CURLUE_NO_QUERY:
      return false;
    default: throw Error(std::string("the Redis address cannot be read: ") + curl_url_strerror(got));
  }
  // The text is allocated by libcurl and must be copied and then released with curl_free.
  into = value;
  curl_free(value);
  return true;
}

// from_chars leaves d untouched when the text is no number, so such text reads as 0.
double ToDouble(std::string_view text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

}  // namespace

// Holding the context in a unique_ptr runs redisFree when it is reset or when the thread's map is
// destroyed.
struct RedisClient::Connection {
  struct Free {
    void operator()(redisContext* c) const { redisFree(c); }
  };
  std::unique_ptr<redisContext, Free> context;
};

// key_ is the whole address, so clients made from the same address share one connection per
// thread.
RedisClient::RedisClient(const std::string& url) : key_(url) {
  if (!StartsWithNoCase(url, "redis://")) throw Error("a Redis address starts with \"redis://\"");
  const std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) throw std::bad_alloc();
  // Redis is no scheme libcurl serves; "redis://" alone names the local server.
  const CURLUcode set =
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_NO_AUTHORITY);
  if (set == CURLUE_BAD_PORT_NUMBER) throw Error("the Redis address has no valid port");
  if (set != CURLUE_OK) throw Error(std::string("the Redis address cannot be read: ") + curl_url_strerror(set));
  // A user or password holding "@", "/" or ":" has them written as %XX.
  UrlPart(parsed.get(), CURLUPART_USER, user_, CURLU_URLDECODE);
  UrlPart(parsed.get(), CURLUPART_PASSWORD, password_, CURLU_URLDECODE);
  UrlPart(parsed.get(), CURLUPART_HOST, host_);
  std::string port;
  // Without a port 6379 stays; the whole text must be digits in 1 to 65535, so ":0" and ":70000"
  // are refused.
  if (UrlPart(parsed.get(), CURLUPART_PORT, port)) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), port_);
    if (ec != std::errc() || end != port.data() + port.size() || port_ <= 0 || port_ > 65535) {
      throw Error("the Redis address has no valid port");
    }
  }
  std::string path, query;
  UrlPart(parsed.get(), CURLUPART_PATH, path);
  // Path "/3" gives "3"; an empty path or "/" gives nothing, which keeps database 0.
  const std::string_view db = std::string_view(path).substr(path.empty() ? 0 : 1);
  // A query is read as part of the database number, which it spoils.
  const bool hasQuery = UrlPart(parsed.get(), CURLUPART_QUERY, query);
  if (!db.empty() || hasQuery) {
    const auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), database_);
    // "/-1" fails the sign check, "/3x" the end check, and "/3?a=1" fails through hasQuery.
    if (ec != std::errc() || end != db.data() + db.size() || database_ < 0 || hasQuery) {
      throw Error("the Redis address names no database number after its \"/\"");
    }
  }
  if (host_.empty()) host_ = "127.0.0.1";
  // Built from the parsed parts only, so it never carries the user or password.
  shown_ = "redis://" + host_ + ":" + std::to_string(port_) + "/" + std::to_string(database_);
}

RedisClient::~RedisClient() = default;

// A thread_local map keyed by key_ gives each thread its own context per address, so no context is
// used by two threads and no lock is needed.
RedisClient::Connection& RedisClient::ThreadConnection() const {
  thread_local std::unordered_map<std::string, Connection> connections;
  Connection& connection = connections[key_];
  // An entry whose context was reset after a failure falls through and connects again.
  if (connection.context) return connection;
  connection.context.reset(redisConnectWithTimeout(host_.c_str(), port_, kTimeout));
  if (!connection.context || connection.context->err) {
    const std::string why = connection.context ? connection.context->errstr : "out of memory";
    // Left empty so the next call tries to connect afresh instead of using a failed context.
    connection.context.reset();
    throw StoreUnavailable("Redis at " + shown_ + " cannot be reached: " + why);
  }
  // Reads use the timeout too, so a stalled Redis fails the command after two seconds rather than
  // holding the page.
  redisSetTimeout(connection.context.get(), kTimeout);
  try {
    // AUTH takes one argument for a password alone and two when a user is given; without a
    // password no AUTH is sent, whatever the user.
    if (!password_.empty()) {
      Send(connection, user_.empty() ? std::vector<std::string>{"AUTH", password_}
                                     : std::vector<std::string>{"AUTH", user_, password_});
    }
    // A new connection starts in database 0, so SELECT is needed only for another number.
    if (database_ != 0) Send(connection, {"SELECT", std::to_string(database_)});
  } catch (const Error& e) {
    connection.context.reset();
    // An error reply here (a wrong password, no such database) leaves Redis unusable all the same.
    throw StoreUnavailable(e.what());
  }
  return connection;
}

// Each argument goes with its length, so text holding zero bytes is sent intact.
RedisClient::Reply RedisClient::Send(Connection& connection, const std::vector<std::string>& args) const {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  ReplyPtr reply(static_cast<redisReply*>(
      redisCommandArgv(connection.context.get(), static_cast<int>(args.size()), argv.data(), lengths.data())));
  // No reply means the connection failed or timed out and cannot be reused; resetting it makes
  // ThreadConnection connect again.
  if (!reply) {
    // Copied before the reset frees the context that owns the message.
    const std::string why = connection.context->errstr;
    connection.context.reset();
    throw StoreUnavailable("Redis at " + shown_ + " broke off: " + why);
  }
  // An error reply leaves the connection usable, so it is kept, and Error rather than
  // StoreUnavailable is thrown, which Command does not retry.
  if (reply->type == REDIS_REPLY_ERROR) {
    throw Error("Redis at " + shown_ + " refused " + args.front() + ": " + std::string(reply->str, reply->len));
  }
  return Convert(*reply);
}

// Only StoreUnavailable, from connecting or from a failed send, leads to the second try; a failure
// there propagates to the caller.
RedisClient::Reply RedisClient::Command(const std::vector<std::string>& args) const {
  try {
    return Send(ThreadConnection(), args);
  } catch (const StoreUnavailable& e) {
    // A connection that outlived a restart of Redis fails on its first use: one fresh try tells.
    host::Log(host::LogLevel::kWarning, std::string(e.what()) + "; connecting again");
  }
  return Send(ThreadConnection(), args);
}

// Integer 42 becomes "I42", true "B1", text "abc" "Sabc", and a date its serial number after "D".
std::string RedisClient::Encode(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Empty: return "E";
    case Variant::Type::Null: return "N";
    case Variant::Type::Boolean: return value.toBool() ? "B1" : "B0";
    case Variant::Type::Integer: return "I" + std::to_string(value.toInteger());
    case Variant::Type::Double: return "F" + Number(value.toDouble());
    case Variant::Type::Date: return "D" + Number(value.toDate().serial);
    case Variant::Type::Text: return "S" + value.text();
    case Variant::Type::Object: break;
  }
  // Object is the one listed type that breaks out of the switch to reach this throw.
  throw Error("an object cannot be kept in Redis: only values are shared between servers");
}

// The first character selects the type and the rest is the value; an empty string, "E" and any
// unknown tag give an empty Variant, and an "I" value that is no number gives 0.
Variant RedisClient::Decode(const std::string& stored) {
  const std::string_view body = stored.empty() ? std::string_view() : std::string_view(stored).substr(1);
  switch (stored.empty() ? 'E' : stored.front()) {
    case 'N': return Variant::Null();
    case 'B': return Variant(body == "1");
    case 'I': {
      long long i = 0;
      std::from_chars(body.data(), body.data() + body.size(), i);
      return Variant(i);
    }
    case 'F': return Variant(ToDouble(body));
    case 'D': return Variant(Date{ToDouble(body)});
    case 'S': return Variant(body);
    default: return Variant();
  }
}

}  // namespace zefra::server
