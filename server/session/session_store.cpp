/*
 * Helpers shared by the session stores: the byte count of a session's contents, the check of that
 * count against the cap with its warning, and new random ids.
 */
#include "server/session/session_store.h"

#include "host/cookie_signer.h"
#include "host/log.h"

namespace zefra::server {

// A name "cart" holding "abc" counts 7 bytes; holding an object it counts 4 + 256 = 260.
std::size_t SessionStore::BytesOf(const host::Session& session) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : session.Contents()) {
    bytes += name.size() + (value.isObject() ? kObjectBytes : value.toText().size());
  }
  return bytes;
}

bool SessionStore::OverByteCap(std::size_t bytes, std::size_t maxBytes) {
  if (bytes <= maxBytes) return false;
  host::Log(host::LogLevel::kWarning,
            "dropped a session holding " + std::to_string(bytes) + " bytes (cap " + std::to_string(maxBytes) + ")");
  return true;
}

std::string SessionStore::NewSessionId() { return host::RandomHex(24); }

}  // namespace zefra::server
