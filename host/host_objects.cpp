/*
 * Holds the objects a page sees: the request it reads, the response it writes, values kept for a
 * visitor or the whole site, and the site's server settings. A thread-local context ties one
 * page's objects to the thread running it. ContextBinding installs that context and puts the
 * previous one back. HostBound copies it when a component is made, so a component made outside a
 * binding gets empty objects. Request readers note each name and the value read through
 * RequestReads. Response keeps the whole body and passes onFlush only the bytes not yet sent.
 */
#include "host/host_objects.h"

#include <algorithm>

#include "host/component_registry.h"
#include "host/core/error.h"
#include "host/request_reads.h"
#include "host/site_path.h"
#include "host/text.h"

namespace zefra::host {
namespace {

// Each thread has its own, so pages on different threads never see each other's objects.
thread_local HostContext currentContext;
// This is never reset. Callers compare two readings rather than using the value itself.
thread_local std::uint64_t mappedOnThisThread = 0;

template <class T>
T& Require(const std::shared_ptr<T>& p, const char* what) {
  // A null pointer means no binding was active when the component was made, or ReleaseHostObjects
  // emptied it.
  if (!p) {
    throw Error(std::string("no ") + what +
                " object: the component was made outside a page, or its host objects were released");
  }
  return *p;
}

}  // namespace

// The order of the lower-cased texts, found without making them: lookups run on every request.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  // Two names differing only in ASCII letter case compare as equal, so a map keyed with this holds
  // one entry for "ID" and "id". On an equal prefix, the shorter name sorts first: "ab" before
  // "ABC".
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// ---- Request

std::string Request::Lookup(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
  // All matching fields are joined in the order they were added. For example, a=1 then A=2 gives
  // "1, 2". No match gives an empty string, the same as a field sent empty.
  std::string joined;
  bool found = false;
  for (const auto& [key, value] : fields) {
    if (!EqualsNoCase(key, name)) continue;
    if (found) joined += ", ";
    joined += value;
    found = true;
  }
  return joined;
}

std::string Request::Item(std::string_view name) const {
  std::string value = ItemUnnoted(name);
  RequestReads::Note(RequestReads::Kind::kItem, name, {}, value);
  return value;
}

std::string Request::ItemUnnoted(std::string_view name) const {
  // The query is searched before the form. A name found in the query hides any form field of that
  // name. After these come cookies, then server variables.
  for (const auto* fields : {&query_, &form_}) {
    for (const auto& field : *fields) {
      if (EqualsNoCase(field.first, name)) return Lookup(*fields, name);
    }
  }
  auto cookie = cookies_.find(std::string(name));
  if (cookie != cookies_.end()) return cookie->second;
  auto variable = serverVariables_.find(std::string(name));
  return variable == serverVariables_.end() ? std::string() : variable->second;
}

std::string Request::QueryString(std::string_view name) const {
  std::string value = Lookup(query_, name);
  RequestReads::Note(RequestReads::Kind::kQueryString, name, {}, value);
  return value;
}

std::string Request::Form(std::string_view name) const {
  std::string value = Lookup(form_, name);
  RequestReads::Note(RequestReads::Kind::kForm, name, {}, value);
  return value;
}

std::vector<std::string> Request::FormNames() const {
  // Noted as unrepeatable rather than by name and value, as File and cookieSigned are too.
  RequestReads::NoteUnrepeatable();
  std::vector<std::string> names;
  for (const auto& field : form_) {
    bool seen = false;
    // The first spelling of a name is kept: "Name" then "name" gives just "Name".
    for (const auto& n : names) seen = seen || EqualsNoCase(n, field.first);
    if (!seen) names.push_back(field.first);
  }
  return names;
}

std::string Request::Cookie(std::string_view name) const {
  auto it = cookies_.find(std::string(name));
  std::string value = it == cookies_.end() ? std::string() : it->second;
  RequestReads::Note(RequestReads::Kind::kCookie, name, {}, value);
  return value;
}

std::string Request::CookieKey(std::string_view name, std::string_view key) const {
  auto it = cookies_.find(std::string(name));
  std::string found;
  if (it != cookies_.end()) {
    const std::string& value = it->second;
    std::size_t start = 0;
    // This splits the cookie on '&'. For example, with "a=1&b=2" and key "B", it skips "a=1" and
    // returns "2". Pieces without '=' are skipped, and the first matching key wins.
    while (start <= value.size()) {
      std::size_t end = value.find('&', start);
      if (end == std::string::npos) end = value.size();
      std::string_view pair(value.data() + start, end - start);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && EqualsNoCase(pair.substr(0, eq), key)) {
        found = pair.substr(eq + 1);
        break;
      }
      start = end + 1;
    }
  }
  RequestReads::Note(RequestReads::Kind::kCookieKey, name, key, found);
  return found;
}

std::string Request::ServerVariable(std::string_view name) const {
  auto it = serverVariables_.find(std::string(name));
  std::string value = it == serverVariables_.end() ? std::string() : it->second;
  RequestReads::Note(RequestReads::Kind::kServerVariable, name, {}, value);
  return value;
}

void Request::addQuery(std::string name, std::string value) { query_.emplace_back(std::move(name), std::move(value)); }

void Request::addForm(std::string name, std::string value) { form_.emplace_back(std::move(name), std::move(value)); }

// A second file under the same name replaces the first, unlike query and form fields, which
// accumulate.
void Request::addFile(std::string name, PostedFile file) { files_[std::move(name)] = std::move(file); }

const PostedFile* Request::File(std::string_view name) const {
  RequestReads::NoteUnrepeatable();
  const auto found = files_.find(std::string(name));
  return found == files_.end() ? nullptr : &found->second;
}

void Request::addCookie(std::string name, std::string value, bool signedByServer) {
  // Both maps are keyed case-insensitively, so a later cookie of the same name replaces the value
  // and the signed flag.
  cookieSigned_[name] = signedByServer;
  cookies_[std::move(name)] = std::move(value);
}

bool Request::cookieSigned(std::string_view name) const {
  RequestReads::NoteUnrepeatable();
  auto it = cookieSigned_.find(std::string(name));
  return it != cookieSigned_.end() && it->second;
}

void Request::setServerVariable(std::string name, std::string value) {
  serverVariables_[std::move(name)] = std::move(value);
}

// ---- Response

void Response::Write(std::string_view text) {
  // Writes after End are dropped.
  if (!ended_) body_.append(text);
}

void Response::Redirect(std::string url) {
  if (!ended_) redirect_ = std::move(url);
}

// Only the first call flushes and marks the response ended. Every call, a repeated one too, throws
// ResponseEnd.
void Response::End() {
  if (!ended_) {
    ended_ = true;
    if (flushed_ < body_.size()) onFlush(std::string_view(body_).substr(flushed_));
    flushed_ = body_.size();
  }
  throw ResponseEnd{};
}

void Response::Flush() {
  // flushed_ counts the bytes already passed to onFlush. For example, with a 10-byte body and
  // flushed_ 4, bytes 4 to 9 are sent and flushed_ becomes 10.
  if (ended_ || flushed_ == body_.size()) return;
  onFlush(std::string_view(body_).substr(flushed_));
  flushed_ = body_.size();
}

void Response::SetCookie(const std::string& name, std::string value) {
  // A new entry starts with path "/" and httpOnly false. Only the value is replaced.
  if (!ended_) cookies_[name].value = std::move(value);
}

void Response::SetCookieKey(const std::string& name, std::string_view key, std::string_view value) {
  if (ended_) return;
  std::string& current = cookies_[name].value;
  std::string rebuilt;
  std::size_t start = 0;
  // This rebuilds the value, keeping the other pairs in order and dropping the old pair for this
  // key and any piece without '='. The new pair goes last. For example, "a=1&b=2" with A=3 gives
  // "b=2&A=3".
  while (start < current.size()) {
    std::size_t end = current.find('&', start);
    if (end == std::string::npos) end = current.size();
    std::string_view pair(current.data() + start, end - start);
    std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && !EqualsNoCase(pair.substr(0, eq), key)) {
      rebuilt.append(rebuilt.empty() ? "" : "&").append(pair);
    }
    start = end + 1;
  }
  rebuilt.append(rebuilt.empty() ? "" : "&").append(key).append("=").append(value);
  current = std::move(rebuilt);
}

// ---- Session and application values

Variant ValueStore::Get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  // A missing name gives an empty Variant.
  auto it = values_.find(std::string(name));
  return it == values_.end() ? Variant() : it->second;
}

void ValueStore::Set(std::string_view name, Variant value) {
  std::lock_guard lock(mutex_);
  values_[std::string(name)] = std::move(value);
  // The count rises under the lock after the store. Release here pairs with the acquire in
  // setCount.
  setCount_.fetch_add(1, std::memory_order_release);
}

std::vector<std::pair<std::string, Variant>> ValueStore::Contents() const {
  std::lock_guard lock(mutex_);
  // This is a copy in name order, taken under the lock, so later Sets do not change it.
  return {values_.begin(), values_.end()};
}

Variant Session::Get(std::string_view name) const {
  Variant value = ValueStore::Get(name);
  // Only session reads are noted. Application reads go through ValueStore::Get unnoted.
  RequestReads::NoteSession(name, value);
  return value;
}

// ---- Server

Server::Server(std::string siteRoot) {
  auto config = std::make_shared<SiteConfig>();
  config->siteRoot = std::move(siteRoot);
  config_ = std::move(config);
}

Server::Server(std::shared_ptr<const SiteConfig> config) : config_(std::move(config)) {
  // A null config is replaced with a default one, so siteRoot() and config() can always
  // dereference it.
  if (!config_) config_ = std::make_shared<SiteConfig>();
}

ObjectPtr Server::CreateObject(std::string_view progId) const { return host::CreateObject(progId); }

std::string Server::MapPath(std::string_view sitePath) const {
  // The count rises before mapping, so a call counts even if the mapping does not return.
  ++mappedOnThisThread;
  return MapSitePath(siteRoot(), sitePath);
}

std::uint64_t Server::MappedOnThisThread() { return mappedOnThisThread; }

std::string Server::HTMLEncode(std::string_view text) {
  static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;"};
  return text::WithCharactersReplaced(text, "&<>\"", kEntities);
}

std::string Server::URLEncode(std::string_view text) {
  std::string bytes = text::ToCp936(text);
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    // Only ASCII letters and digits pass unchanged. '-', '.', '_' and '~' are percent-encoded too.
    // The reserve is the worst case of three bytes each.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      text::AppendHexByte(out, c, true);
    }
  }
  return out;
}

// ---- Context

const HostContext& CurrentContext() { return currentContext; }

// previous_ takes the thread's context before it is overwritten. The destructor restores it, so
// bindings nest.
ContextBinding::ContextBinding(HostContext context) : previous_(std::move(currentContext)) {
  currentContext = std::move(context);
}

ContextBinding::~ContextBinding() { currentContext = std::move(previous_); }

// This copies the shared pointers, keeping the objects alive while the component holds them.
void HostBound::LoadHostObjects() { (threadSet_ ? *threadSet_ : host_) = CurrentContext(); }

// Afterwards each accessor below throws through Require.
void HostBound::ReleaseHostObjects() { (threadSet_ ? *threadSet_ : host_) = HostContext(); }

Request& HostBound::request() const { return Require(hostContext().request, "Request"); }
Response& HostBound::response() const { return Require(hostContext().response, "Response"); }
Session& HostBound::session() const { return Require(hostContext().session, "Session"); }
Application& HostBound::application() const { return Require(hostContext().application, "Application"); }
Server& HostBound::server() const { return Require(hostContext().server, "Server"); }

}  // namespace zefra::host
