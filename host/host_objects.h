#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/dispatch.h"
#include "host/core/variant.h"
#include "host/site_config.h"
#include "host/view_counter.h"

namespace zefra::host {

class PageSource;

// Thrown by Response::End. Only the page runner and the test host catch it;
// code that swallows errors by design must let it pass.
struct ResponseEnd {};

// Names compare without regard to letter case, as the host's collections did.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// A file sent in a multipart form: the name the browser gave and the bytes,
// which are not kept (tooLarge) when the file is larger than the server's cap.
struct PostedFile {
  std::string fileName;
  std::string bytes;
  std::size_t size = 0;
  bool tooLarge = false;
};

// The request of one page, filled before the page runs and then only read:
// it belongs to that page's thread. What is asked of it is noted while a
// RequestReads scope is open on the thread.
class Request {
 public:
  // The lookup of Request(name): query string, form, cookies, server variables.
  std::string Item(std::string_view name) const;
  std::string QueryString(std::string_view name) const;
  std::string Form(std::string_view name) const;
  std::vector<std::string> FormNames() const;  // posting order, each name once
  std::string Cookie(std::string_view name) const;
  // One key of a cookie with keys ("k1=v1&k2=v2").
  std::string CookieKey(std::string_view name, std::string_view key) const;
  std::string ServerVariable(std::string_view name) const;
  // The file posted in form field `name` (its Form value is the file's name); null when none.
  const PostedFile* File(std::string_view name) const;

  // Filled by the server or a test. A field given twice reads as its values joined by ", ".
  void addQuery(std::string name, std::string value);
  void addForm(std::string name, std::string value);
  void addFile(std::string name, PostedFile file);
  // A cookie as it arrives: the value the visitor sent and whether this server signed it.
  void addCookie(std::string name, std::string value, bool signedByServer);
  bool cookieSigned(std::string_view name) const;
  void setServerVariable(std::string name, std::string value);
  const std::map<std::string, std::string, NoCaseLess>& cookies() const { return cookies_; }

 private:
  static std::string Lookup(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name);
  std::string ItemUnnoted(std::string_view name) const;
  std::vector<std::pair<std::string, std::string>> query_;
  std::vector<std::pair<std::string, std::string>> form_;
  std::map<std::string, PostedFile, NoCaseLess> files_;
  std::map<std::string, std::string, NoCaseLess> cookies_;
  std::map<std::string, bool, NoCaseLess> cookieSigned_;
  std::map<std::string, std::string, NoCaseLess> serverVariables_;
};

struct ResponseCookie {
  std::string value;  // for a cookie with keys: "k1=v1&k2=v2"
  std::string path = "/";
  bool httpOnly = false;
};

// The answer of one page: written by that page's thread only.
class Response {
 public:
  virtual ~Response() = default;
  void Write(std::string_view text);
  void Redirect(std::string url);
  // Marks the response ended and throws ResponseEnd.
  [[noreturn]] void End();
  void Flush();
  void SetCookie(const std::string& name, std::string value);
  void SetCookieKey(const std::string& name, std::string_view key, std::string_view value);

  const std::string& body() const { return body_; }
  const std::optional<std::string>& redirect() const { return redirect_; }
  bool ended() const { return ended_; }
  const std::map<std::string, ResponseCookie, NoCaseLess>& cookies() const { return cookies_; }

 protected:
  // The server sends what was written so far; the in-memory host keeps it.
  virtual void onFlush(std::string_view pending) {}

 private:
  std::string body_;
  std::size_t flushed_ = 0;
  std::optional<std::string> redirect_;
  bool ended_ = false;
  std::map<std::string, ResponseCookie, NoCaseLess> cookies_;
};

// Values by name; object values are kept as they are (shared, not copied).
// Each call takes the store's lock, so any thread may call; a read-then-write
// that must not interleave with other writers takes Application::ScopedLock.
// An object kept here can be reached by every request of the visitor (session)
// or of the site (application) at once: keep only objects that allow that.
// The members are virtual so that several servers of one site can keep the
// application's values in a store they share (see the server's RedisApplication).
class ValueStore {
 public:
  virtual ~ValueStore() = default;
  virtual Variant Get(std::string_view name) const;
  virtual void Set(std::string_view name, Variant value);
  virtual std::vector<std::pair<std::string, Variant>> Contents() const;
  // How many times a value was stored so far: a reader that compares two
  // counts knows whether anything was stored in between, without the lock.
  virtual std::uint64_t setCount() const { return setCount_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Variant, NoCaseLess> values_;
  std::atomic<std::uint64_t> setCount_{0};
};

// A visitor's values; what is asked of them is noted while a RequestReads scope is open on the thread.
class Session : public ValueStore {
 public:
  Variant Get(std::string_view name) const override;
};

class Application : public ValueStore {
 public:
  // Held from Lock to UnLock by one thread; the same thread may lock again.
  virtual void Lock() { lock_.lock(); }
  virtual void UnLock() { lock_.unlock(); }

  // Holds the application lock from its making to its end, errors included.
  class ScopedLock {
   public:
    explicit ScopedLock(Application& application) : application_(application) { application_.Lock(); }
    ~ScopedLock() { application_.UnLock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

   private:
    Application& application_;
  };

 private:
  std::recursive_mutex lock_;
};

// The site's server object: immutable settings, shared by every request thread.
class Server {
 public:
  explicit Server(std::string siteRoot = {});
  explicit Server(std::shared_ptr<const SiteConfig> config);
  ObjectPtr CreateObject(std::string_view progId) const;
  // Physical path of a site path; letter case of existing names is matched
  // loosely, and the result never leaves the site root.
  std::string MapPath(std::string_view sitePath) const;
  // How many paths MapPath has mapped on this thread so far: the page runner
  // tells from two counts whether a tag reached for a site file in between.
  static std::uint64_t MappedOnThisThread();
  static std::string HTMLEncode(std::string_view text);
  // Encodes the CP936 bytes of the text; a blank becomes "+".
  static std::string URLEncode(std::string_view text);
  const std::string& siteRoot() const { return config_->siteRoot; }
  const SiteConfig& config() const { return *config_; }

 private:
  std::shared_ptr<const SiteConfig> config_;
};

// The five objects of the page being run. Request and Response are the page's
// own; Session is shared by the visitor's requests, Application and Server by all.
struct HostContext {
  std::shared_ptr<Application> application;
  std::shared_ptr<Server> server;
  std::shared_ptr<Session> session;
  std::shared_ptr<Request> request;
  std::shared_ptr<Response> response;
  std::shared_ptr<ViewCounter> views;  // null: a view is written at once
  std::shared_ptr<PageSource> pages;   // where static generation gets pages; null outside a server
};

// The context of the page that runs on this thread.
const HostContext& CurrentContext();

// Binds a page's objects to this thread for as long as it lives.
class ContextBinding {
 public:
  explicit ContextBinding(HostContext context);
  ~ContextBinding();
  ContextBinding(const ContextBinding&) = delete;
  ContextBinding& operator=(const ContextBinding&) = delete;

 private:
  HostContext previous_;
};

// Base of the engine's component classes: each copies the calling page's
// objects when it is made, as the original classes did in their constructor.
class HostBound {
 public:
  // Drops the references to the page's objects; later uses of them raise an error.
  void ReleaseHostObjects();

 protected:
  HostBound() { LoadHostObjects(); }
  // For a library whose objects share one set per thread (zefraBasic): making
  // an object refills `threadSet` from the page, and ReleaseHostObjects on any
  // of them empties it for all.
  explicit HostBound(std::shared_ptr<HostContext> threadSet) : threadSet_(std::move(threadSet)) {
    LoadHostObjects();
  }
  void LoadHostObjects();

  Request& request() const;
  Response& response() const;
  Session& session() const;
  Application& application() const;
  Server& server() const;
  const HostContext& hostContext() const { return threadSet_ ? *threadSet_ : host_; }

 private:
  HostContext host_;
  std::shared_ptr<HostContext> threadSet_;
};

}  // namespace zefra::host
