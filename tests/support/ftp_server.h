#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zefra::testing {

// A real FTP server (Debian's pyftpdlib) on 127.0.0.1 at a free port, serving
// `folder` to one account with write access. Ready when constructed; stopped
// in the destructor. Throws std::runtime_error when it cannot be started.
class FtpServer {
 public:
  FtpServer(std::filesystem::path folder, std::string user, std::string password);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", as an FTP client's server name.
  std::string address() const;
  const std::filesystem::path& folder() const { return folder_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  bool start();
  void stop();

  std::filesystem::path folder_;
  std::string user_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zefra::testing
