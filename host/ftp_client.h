#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/dispatch.h"

namespace zefra::host {

// The FTP client component, created by the name "NIBLACK.ASPFTP", on libcurl.
// Passive mode and binary transfers always (archives must arrive byte for
// byte; lTransferType is kept but every transfer is binary). An object keeps
// its control connection between calls and logs in again when the server or
// the account changes. Remote names are relative to the account's home folder.
//
// Script members: sServerName ("host" or "host:port"), sUserID, sPassword,
// bOverWrite, lTransferType, bConnect(), bGetFile(remote, local),
// bPutFile(local, remote), sError (what the last failure was).
// Threads: an object and its connection serve one page, one thread at a time.
class FtpClient final : public Dispatchable {
 public:
  FtpClient();
  ~FtpClient() override;
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;
  const DispatchTable& dispatchTable() const override;

  std::string serverName;
  std::string userId;
  std::string password;
  bool overWrite = false;
  std::int64_t transferType = 1;
  // How long a connection may take to open, and the server to answer a command.
  long connectSeconds = 30;
  long replySeconds = 60;

  // Each returns false on failure, with the reason in error().
  bool Connect();
  // The file lands under a temporary name beside `localPath` and is renamed
  // there once complete, so a failed transfer leaves `localPath` as it was.
  // Without overWrite an existing `localPath` is a failure.
  bool GetFile(std::string_view remote, const std::string& localPath);
  bool PutFile(const std::string& localPath, std::string_view remote);
  const std::string& error() const { return error_; }

 private:
  struct Handle;
  static DispatchTable BuildTable();
  bool fail(std::string reason);
  // Sets up the handle for one command on `remote`; false (with the reason) when the server name is unusable.
  bool prepare(std::string_view remote);
  bool perform(std::string_view action);

  Variant bConnect();
  Variant bGetFile(const Variant& remote, const Variant& local);
  Variant bPutFile(const Variant& local, const Variant& remote);

  std::unique_ptr<Handle> handle_;
  std::string error_;
};

}  // namespace zefra::host
