/*
 * Tests the FTP client component against a local FTP test server that serves one temporary folder
 * for the whole suite. Most tests create the component by name and drive it through its named
 * properties and methods, as a script would, reading failures from sError; the last test drives
 * host::FtpClient directly. They check that transfers in both directions keep every byte, that a
 * failed or refused fetch leaves the local file as it was with no extra file beside it, and that
 * bad server addresses fail with a reason.
 */
#include "host/ftp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "host/component_registry.h"
#include "tests/support/free_port.h"
#include "tests/support/ftp_server.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using namespace zefra;
using zefra::testing::FtpServer;
using zefra::testing::TempDir;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  // Binary mode keeps the CR and LF bytes exactly as given.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every byte value, line ends of both kinds, and enough of it to span many reads.
std::string BinaryContent() {
  std::string bytes;
  // 1200 rounds of 256 byte values plus 4 line-end bytes give 312000 bytes.
  for (int round = 0; round < 1200; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    bytes += "\r\n\n\r";
  }
  return bytes;
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Sorted because directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

class FtpClientTest : public ::testing::Test {
 protected:
  // The served folder and server are made once for the suite; "sub dir" and the Chinese file name
  // test names with blanks and non-ASCII text, and "up" takes uploads.
  static void SetUpTestSuite() {
    served_ = std::make_unique<TempDir>();
    fs::create_directories(served_->path() / "sub dir");
    fs::create_directories(served_->path() / "up");
    WriteAll(served_->path() / "pkg.zip", BinaryContent());
    WriteAll(served_->path() / "sub dir" / "模板 1.zip", "named");
    server_ = std::make_unique<FtpServer>(served_->path(), "tester", "s3cret!");
  }
  static void TearDownTestSuite() {
    // The server is stopped before the folder it serves is removed.
    server_.reset();
    served_.reset();
  }

  // A component made by name and driven through its members, as the engine does.
  ObjectPtr Client(const std::string& password = "s3cret!") const {
    // The properties are set the way a script sets them before calling a method; the default
    // password is the one the server accepts.
    ObjectPtr ftp = host::CreateObject("niblack.aspftp");
    ftp->put("sServerName", server_->address());
    ftp->put("sUserID", "tester");
    ftp->put("sPassword", password);
    ftp->put("bOverWrite", true);
    ftp->put("lTransferType", 1);
    return ftp;
  }

  bool Get(const ObjectPtr& ftp, const std::string& remote, const fs::path& local) const {
    // The method's result is turned into a bool; any reason for a failure is left in sError.
    return ftp->call("bGetFile", {remote, local.string()}).toBool();
  }

  static std::unique_ptr<TempDir> served_;
  static std::unique_ptr<FtpServer> server_;
  // A new local folder for each test, so FileNames sees only that test's files.
  TempDir local_;
};

std::unique_ptr<TempDir> FtpClientTest::served_;
std::unique_ptr<FtpServer> FtpClientTest::server_;

}  // namespace

TEST_F(FtpClientTest, ConnectsAndFetchesFilesByteForByte) {
  ObjectPtr ftp = Client();
  EXPECT_TRUE(ftp->call("bConnect", {}).toBool()) << ftp->get("sError").toText();
  // Properties read back keep the values that were put.
  EXPECT_EQ(ftp->get("lTransferType").toInteger(), 1);
  EXPECT_TRUE(ftp->get("bOverWrite").toBool());

  ASSERT_TRUE(Get(ftp, "pkg.zip", local_.path() / "pkg.zip")) << ftp->get("sError").toText();
  EXPECT_EQ(ReadAll(local_.path() / "pkg.zip"), BinaryContent());
  // Names with blanks, Chinese and folders, on the same connection.
  ASSERT_TRUE(Get(ftp, "sub dir/模板 1.zip", local_.path() / "named.zip")) << ftp->get("sError").toText();
  EXPECT_EQ(ReadAll(local_.path() / "named.zip"), "named");
  // Only the two fetched files are in the folder: a fetch leaves nothing else behind.
  EXPECT_EQ(FileNames(local_.path()), (std::vector<std::string>{"named.zip", "pkg.zip"}));
}

TEST_F(FtpClientTest, PutsAFileByteForByte) {
  WriteAll(local_.path() / "site.zip", BinaryContent());
  ObjectPtr ftp = Client();
  ASSERT_TRUE(ftp->call("bPutFile", {(local_.path() / "site.zip").string(), "up/site.zip"}).toBool())
      << ftp->get("sError").toText();
  EXPECT_EQ(ReadAll(served_->path() / "up" / "site.zip"), BinaryContent());

  // Uploading a local file that does not exist fails with a reason and creates nothing on the
  // server.
  EXPECT_FALSE(ftp->call("bPutFile", {(local_.path() / "missing.zip").string(), "up/missing.zip"}).toBool());
  EXPECT_NE(ftp->get("sError").toText(), "");
  EXPECT_FALSE(fs::exists(served_->path() / "up" / "missing.zip"));
}

TEST_F(FtpClientTest, AFailedFetchLeavesTheLocalFileAsItWas) {
  const fs::path local = local_.path() / "pkg.zip";
  // Known old content, so any overwrite or truncation shows.
  WriteAll(local, "old copy");
  struct Case {
    const char* what;
    ObjectPtr ftp;
    const char* remote;
  } cases[] = {
      {"missing remote file", Client(), "missing.zip"},
      {"wrong password", Client("wrong"), "pkg.zip"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Get(c.ftp, c.remote, local));
    EXPECT_NE(c.ftp->get("sError").toText(), "");
    EXPECT_EQ(ReadAll(local), "old copy");
    // No partial or temporary file is left next to the old one.
    EXPECT_EQ(FileNames(local_.path()), std::vector<std::string>{"pkg.zip"});
  }
}

TEST_F(FtpClientTest, WithoutOverWriteAnExistingFileStays) {
  const fs::path local = local_.path() / "pkg.zip";
  WriteAll(local, "old copy");
  ObjectPtr ftp = Client();
  ftp->put("bOverWrite", false);
  // With bOverWrite off the fetch is refused and the file stays; switched back on, the same
  // component replaces it.
  EXPECT_FALSE(Get(ftp, "pkg.zip", local));
  EXPECT_EQ(ReadAll(local), "old copy");
  ftp->put("bOverWrite", true);
  EXPECT_TRUE(Get(ftp, "pkg.zip", local));
  EXPECT_EQ(ReadAll(local), BinaryContent());
}

TEST_F(FtpClientTest, UnreachableOrMalformedServersFailWithAReason) {
  // A port from FreePort on which no server was started.
  const std::string closed = "127.0.0.1:" + std::to_string(zefra::testing::FreePort());
  // Three servers: one with nothing listening, one holding user and path parts, and an empty name.
  for (const std::string& server : {closed, std::string("evil@host/x"), std::string()}) {
    SCOPED_TRACE(server);
    host::FtpClient ftp;
    ftp.serverName = server;
    ftp.userId = "tester";
    ftp.password = "s3cret!";
    ftp.overWrite = true;
    EXPECT_FALSE(ftp.Connect());
    EXPECT_NE(ftp.error(), "");
    // A fetch without a connection fails as well and creates no local file.
    EXPECT_FALSE(ftp.GetFile("pkg.zip", (local_.path() / "pkg.zip").string()));
    EXPECT_FALSE(fs::exists(local_.path() / "pkg.zip"));
    EXPECT_TRUE(FileNames(local_.path()).empty());
  }
}
