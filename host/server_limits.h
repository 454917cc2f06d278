#pragma once
#include <cstdint>

namespace zefra::host {

// Limits of the web server (`zefra serve`), each with its default: the
// [server] table of site.toml (see SiteConfig::Load), and the defaults of the
// server's transport, session store and login queue.
struct ServerLimits {
  unsigned maxConnections = 1024;       // connections at once, all visitors together
  unsigned maxConnectionsPerAddress = 32;  // connections at once from one visitor address
  // Seconds to receive a whole request head, from the connection's start or the end of its previous
  // request; header lines do not extend it.
  unsigned requestHeadSeconds = 10;
  // Seconds to receive a request body after its head, plus one for every requestBodyMinRate bytes that came.
  unsigned requestBodySeconds = 20;
  std::uint64_t requestBodyMinRate = 500;  // bytes per second a request body must keep up
  unsigned maxSessions = 10000;         // sessions kept; the oldest idle sessions are dropped first
  unsigned maxSessionBytes = 64 * 1024;  // bytes of names and values one session may hold
  unsigned sessionMinutes = 20;         // a session unused for this long is dropped
  std::uint64_t aspxCacheBytes = 256ull * 1024 * 1024;  // bytes of kept /aspx/ pages
  bool pageCache = true;                // rendered pages kept in memory (see the server's PageCache)
  std::uint64_t pageCacheBytes = 64ull * 1024 * 1024;  // bytes of kept pages
  unsigned counterFlushSeconds = 5;     // views and downloads counted in memory are written this often
  unsigned maxFormFields = 1000;        // fields of one request (query and form); the rest are ignored
  unsigned loginSeconds = 8 * 3600;     // seconds a back-office login lasts
  unsigned maxQueuedLogins = 16;        // posted login forms waiting for their password check; more get 503
  std::uint64_t maxUploadBytes = 2 * 1024 * 1024;  // bytes of one file sent from a back-office form

  // Set by the program that starts the server, not read from site.toml.
  // Bytes of one request body; more are answered 413. A site's server takes maxUploadBytes and 1 MB more at least.
  std::uint64_t maxBodyBytes = 8 * 1024 * 1024;
  unsigned idleSeconds = 30;            // a connection with nothing arriving or leaving for this long is closed
  // Answers made on threads of their own (HttpResponse::produce) at once; more are refused with 503.
  unsigned maxStreams = 4;
};

}  // namespace zefra::host
