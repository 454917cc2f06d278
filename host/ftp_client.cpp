/*
 * Implements a scriptable FTP object over libcurl. Its properties and methods reach the script
 * through a dispatch table. Every command first runs prepare, which clears the handle's options
 * and rebuilds the URL and limits, then sets its own options and calls perform. A failure never
 * throws: the reason is stored for the sError property and the method returns false. GetFile
 * writes to a temporary file beside the target and renames it only after the whole transfer
 * succeeded, so a partial download never appears under the requested name.
 */
#include "host/ftp_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/log.h"
#include "host/text.h"

namespace fs = std::filesystem;

namespace zefra::host {

ZEFRA_COMPONENT(FtpClient, "NIBLACK.ASPFTP");

namespace {

// libcurl's global state is set up once, while the library loads.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

// A transfer that moves no byte for this long has stalled.
constexpr long kStallSeconds = 60;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// "host" or "host:port", or a bracketed IPv6 address: nothing that could
// change what the URL means.
bool IsServerName(std::string_view name) {
  // Only letters, digits and . - _ : [ ] pass. A name like "ftp1:2121" is accepted, while '/', '@'
  // or a space anywhere refuses the whole name.
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && std::strchr(".-_:[]", c) == nullptr) return false;
  }
  return true;
}

// The remote name as a URL path below the home folder, each step escaped.
std::string RemotePath(CURL* curl, std::string_view remote) {
  // Both slash kinds separate steps, and empty steps are dropped. For example, "a\\b//c d" becomes
  // "a/b/c%20d", and an empty remote gives "", which means the home folder itself.
  std::string path;
  std::size_t start = 0;
  while (start <= remote.size()) {
    std::size_t end = remote.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = remote.size();
    std::string_view step = remote.substr(start, end - start);
    if (!step.empty()) {
      char* escaped = curl_easy_escape(curl, step.data(), static_cast<int>(step.size()));
      if (!path.empty()) path += '/';
      path += escaped ? escaped : "";
      curl_free(escaped);
    }
    start = end + 1;
  }
  return path;
}

}  // namespace

struct FtpClient::Handle {
  // The handle is null if the global set-up or curl_easy_init failed. prepare then refuses every
  // command.
  Handle() : curl(kCurlReady ? curl_easy_init() : nullptr) {}
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  CURL* curl;
  char errorText[CURL_ERROR_SIZE] = {};
};

FtpClient::FtpClient() : handle_(std::make_unique<Handle>()) {}
FtpClient::~FtpClient() = default;

const DispatchTable& FtpClient::dispatchTable() const {
  static const DispatchTable table = BuildTable();
  return table;
}

// Built once and shared by every instance. The script names map to the public fields, and sError
// can only be read.
DispatchTable FtpClient::BuildTable() {
  return DispatchBuilder<FtpClient>("ASPFTP")
      .property("sServerName", [](FtpClient& o) { return Variant(o.serverName); },
                [](FtpClient& o, const Variant& v) { o.serverName = v.toText(); })
      .property("sUserID", [](FtpClient& o) { return Variant(o.userId); },
                [](FtpClient& o, const Variant& v) { o.userId = v.toText(); })
      .property("sPassword", [](FtpClient& o) { return Variant(o.password); },
                [](FtpClient& o, const Variant& v) { o.password = v.toText(); })
      .property("bOverWrite", [](FtpClient& o) { return Variant(o.overWrite); },
                [](FtpClient& o, const Variant& v) { o.overWrite = v.toBool(); })
      .property("lTransferType", [](FtpClient& o) { return Variant(static_cast<long long>(o.transferType)); },
                [](FtpClient& o, const Variant& v) { o.transferType = v.toInteger(); })
      .property("sError", [](FtpClient& o) { return Variant(o.error_); })
      .method("bConnect", &FtpClient::bConnect)
      .method("bGetFile", &FtpClient::bGetFile)
      .method("bPutFile", &FtpClient::bPutFile)
      .build();
}

Variant FtpClient::bConnect() { return Connect(); }

Variant FtpClient::bGetFile(const Variant& remote, const Variant& local) {
  return GetFile(remote.toText(), local.toText());
}

Variant FtpClient::bPutFile(const Variant& local, const Variant& remote) {
  return PutFile(local.toText(), remote.toText());
}

// Returns false so callers can write `return fail(...)`.
bool FtpClient::fail(std::string reason) {
  error_ = std::move(reason);
  return false;
}

bool FtpClient::prepare(std::string_view remote) {
  CURL* c = handle_->curl;
  if (!c) return fail("FTP client could not be started");
  if (!IsServerName(serverName)) return fail("invalid FTP server name '" + serverName + "'");
  // Options start afresh for every command; the open connection stays in the handle.
  curl_easy_reset(c);
  const std::string url = "ftp://" + serverName + "/" + RemotePath(c, remote);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only FTP is allowed, whatever the URL says.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, userId.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectSeconds);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
  // A transfer slower than 1 byte per second for kStallSeconds is aborted.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Files always move in binary, byte for byte.
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->errorText);
  // Cleared so that perform can tell whether curl wrote a message for this command.
  handle_->errorText[0] = '\0';
  return true;
}

bool FtpClient::perform(std::string_view action) {
  CURLcode rc = curl_easy_perform(handle_->curl);
  if (rc == CURLE_OK) return true;
  // curl's own message is preferred. Otherwise the generic text for the code is used.
  const char* detail = handle_->errorText[0] ? handle_->errorText : curl_easy_strerror(rc);
  return fail(std::string(action) + ": " + detail);
}

bool FtpClient::Connect() {
  if (!prepare("")) return false;
  // Asking for the home folder without a body logs in and checks the credentials without moving
  // any data.
  curl_easy_setopt(handle_->curl, CURLOPT_NOBODY, 1L);
  return perform("cannot log in to " + serverName);
}

bool FtpClient::GetFile(std::string_view remote, const std::string& localPath) {
  const fs::path target(localPath);
  std::error_code ec;
  // If the existence check itself errors, the file is treated as absent.
  if (!overWrite && fs::exists(target, ec)) return fail("local file exists: " + localPath);
  if (!prepare(remote)) return false;
  // The temporary file lives beside the target, so the final rename stays in the same folder.
  const fs::path temporary = text::TemporaryPathBeside(localPath, "part");
  FilePtr file(std::fopen(temporary.c_str(), "wb"));
  if (!file) return fail("cannot write " + localPath + ": " + std::strerror(errno));
  // libcurl's default write callback writes the received bytes into this FILE.
  curl_easy_setopt(handle_->curl, CURLOPT_WRITEDATA, file.get());
  bool ok = perform("cannot get " + std::string(remote));
  // Closing flushes the last bytes: a full disk shows here.
  if (std::fclose(file.release()) != 0 && ok) ok = fail("cannot write " + localPath + ": " + std::strerror(errno));
  if (ok) {
    // The rename replaces any existing target only after the data is complete.
    fs::rename(temporary, target, ec);
    if (ec) ok = fail("cannot write " + localPath + ": " + ec.message());
  }
  if (!ok) {
    // The failed transfer is what the caller hears of (sError); a leftover
    // temporary file is hidden and never read, so it is only logged.
    fs::remove(temporary, ec);
    if (ec) Log(LogLevel::kWarning, "cannot remove " + temporary.string() + ": " + ec.message());
  }
  return ok;
}

bool FtpClient::PutFile(const std::string& localPath, std::string_view remote) {
  std::error_code ec;
  // The size is read first so that curl can announce the upload's length to the server.
  const auto size = fs::file_size(localPath, ec);
  if (ec) return fail("cannot read " + localPath + ": " + ec.message());
  FilePtr file(std::fopen(localPath.c_str(), "rb"));
  if (!file) return fail("cannot read " + localPath + ": " + std::strerror(errno));
  if (!prepare(remote)) return false;
  // With READDATA set, libcurl's default read callback reads the upload from this FILE.
  curl_easy_setopt(handle_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle_->curl, CURLOPT_READDATA, file.get());
  curl_easy_setopt(handle_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  return perform("cannot put " + std::string(remote));
}

}  // namespace zefra::host
