/*
 * Runs the zefra serve command as a child process against a demo site built once per suite. It
 * checks the access log in both formats, the log reopening on SIGHUP, the ready and stopping
 * notices sent to a notify socket, and the refusal of bad log options. The log line may appear
 * after the reply has arrived, so tests poll the log file with AwaitLine instead of reading it
 * once. Each ServeProcess is scoped, so a server ends before the next one starts or the test
 * returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "host/text.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::RunCommand;
using zefra::testing::ServeProcess;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

// What the file holds so far; empty while it is not there.
std::string ReadAll(const fs::path& file) { return fs::exists(file) ? text::ReadFileBytes(file.string()) : ""; }

// The first line of the file that holds `piece`, once the server's log writer has written it.
std::string AwaitLine(const fs::path& file, const std::string& piece) {
  // Polls up to 200 times, 50 ms apart, which is about ten seconds. Each pass rereads the whole
  // file, so a line written between passes is still found.
  for (int i = 0; i < 200; ++i) {
    std::istringstream lines(ReadAll(file));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(piece) != std::string::npos) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the test is marked failed but keeps running. The file's contents go into the
  // message, and the empty line returned makes later matches or parses fail as well.
  ADD_FAILURE() << "no line with " << piece << " in " << file << ":\n" << ReadAll(file);
  return {};
}

// Builds one demo site in a temporary folder for the whole suite. Tests share that site and put
// their log files and sockets beside it in the same folder.
class ServedDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by pointer so the folder lives from the suite's first test to its last and is removed
    // in TearDownTestSuite.
    dir_ = new testing::TempDir;
    testing::MakeDemoSite(site());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path site() { return dir_->path() / "demo"; }
  static fs::path scratch() { return dir_->path(); }

 private:
  static testing::TempDir* dir_;
};

testing::TempDir* ServedDemo::dir_ = nullptr;

TEST_F(ServedDemo, EachLogFormatGivesOneLinePerRequestWithEveryField) {
  // The referer and user agent hold double quotes so each format's escaping is checked: the
  // combined line must write a quote as \x22, while the JSON entry keeps it as a plain quote.
  const std::string request =
      "GET /include/MSClass.js?v=2 HTTP/1.1\r\nHost: x\r\nReferer: http://ref.example/a\"b\r\n"
      "User-Agent: probe \"one\"\r\nConnection: close\r\n\r\n";
  // The logged byte count must equal the file's size on disk.
  const auto bytes = std::to_string(fs::file_size(site() / "include" / "MSClass.js"));
  const fs::path combinedLog = scratch() / "combined.log";
  {
    // This server lives only inside the block, so it has stopped before the JSON server starts.
    ServeProcess server(ZefraProgram(), site().string(), {"--log-file", combinedLog.string()});
    ASSERT_EQ(testing::SendRaw(server.port(), request).status, 200);
    const std::string line = AwaitLine(combinedLog, "MSClass.js");
    // The combined line holds the client address, two dashes, a UTC time in brackets, the quoted
    // request line, status, bytes, the quoted referer and agent, and then a duration with exactly
    // six decimals.
    const std::regex expected(
        "127\\.0\\.0\\.1 - - \\[\\d\\d/[A-Z][a-z]{2}/\\d{4}:\\d\\d:\\d\\d:\\d\\d \\+0000\\] "
        "\"GET /include/MSClass\\.js\\?v=2 HTTP/1\\.1\" 200 " + bytes +
        " \"http://ref\\.example/a\\\\x22b\" \"probe \\\\x22one\\\\x22\" \\d+\\.\\d{6}");
    EXPECT_TRUE(std::regex_match(line, expected)) << line;
  }
  const fs::path jsonLog = scratch() / "json.log";
  ServeProcess server(ZefraProgram(), site().string(), {"--log-file", jsonLog.string(), "--log-format", "json"});
  ASSERT_EQ(testing::SendRaw(server.port(), request).status, 200);
  const auto entry = nlohmann::json::parse(AwaitLine(jsonLog, "MSClass.js"));
  EXPECT_EQ(entry["address"], "127.0.0.1");
  EXPECT_EQ(entry["method"], "GET");
  EXPECT_EQ(entry["target"], "/include/MSClass.js?v=2");
  EXPECT_EQ(entry["protocol"], "HTTP/1.1");
  EXPECT_EQ(entry["status"], 200);
  EXPECT_EQ(std::to_string(entry["bytes"].get<std::uint64_t>()), bytes);
  EXPECT_EQ(entry["referrer"], "http://ref.example/a\"b");
  EXPECT_EQ(entry["agent"], "probe \"one\"");
  EXPECT_TRUE(entry["duration"].is_number());
  EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z")));
  // Exactly ten keys, so any added field in the JSON entry fails here until this test checks it.
  EXPECT_EQ(entry.size(), 10u) << entry.dump();
  // Other lines are JSON too.
  server.Signal(SIGHUP);
  // With the json format, even the server's own message on SIGHUP must parse as JSON with level
  // and message keys.
  const auto reopened = nlohmann::json::parse(AwaitLine(jsonLog, "log file reopened"));
  EXPECT_EQ(reopened["level"], "info");
  EXPECT_EQ(reopened["message"], "log file reopened");
}

TEST_F(ServedDemo, SighupAfterTheLogWasRenamedStartsANewFile) {
  const fs::path log = scratch() / "rotated.log";
  const fs::path old = scratch() / "rotated.log.1";
  ServeProcess server(ZefraProgram(), site().string(), {"--log-file", log.string()});
  ASSERT_EQ(testing::HttpGet(server.port(), "/include/float.js?before").status, 200);
  // Waiting for the line ensures it reached the original file before the rename; otherwise it
  // could land in the new file.
  AwaitLine(log, "?before");
  // A renamed file stays open under the server's descriptor, so until the reopen, writes keep
  // going to rotated.log.1.
  fs::rename(log, old);
  server.Signal(SIGHUP);
  // Finding the reopen message under the old path shows the server opened a new file there.
  AwaitLine(log, "log file reopened");
  ASSERT_EQ(testing::HttpGet(server.port(), "/include/float.js?after").status, 200);
  AwaitLine(log, "?after");
  // The stop must report status 0, and the files are compared only after the server has ended.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(ReadAll(log).find("?before"), std::string::npos);
  EXPECT_NE(ReadAll(old).find("?before"), std::string::npos);
  EXPECT_EQ(ReadAll(old).find("?after"), std::string::npos);
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket {
 public:
  // Binds at the given path. A failed bind marks the test failed but still builds the object, and
  // Receive then returns empty.
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "cannot bind " << path;
    // A 20-second receive timeout keeps Receive from blocking forever when nothing is sent.
    timeval wait{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~NotifySocket() { close(fd_); }
  // Returns one datagram of up to 1024 bytes, or an empty string on timeout or error.
  std::string Receive() {
    char buffer[1024];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

TEST_F(ServedDemo, TellsTheServiceManagerWhenReadyAndWhenStopping) {
  const fs::path path = scratch() / "notify.sock";
  NotifySocket notify(path);
  // Logging is cut to errors only. NOTIFY_SOCKET in the child's environment names where its
  // notices go.
  ServeProcess server(ZefraProgram(), site().string(), {"--log-level", "error"}, {"NOTIFY_SOCKET=" + path.string()});
  EXPECT_EQ(notify.Receive(), "READY=1");
  EXPECT_EQ(testing::HttpGet(server.port(), "/include/float.js").status, 200);
  EXPECT_EQ(server.Stop(), 0);
  // STOPPING=1 is read after Stop returns; the datagram waits in the socket's queue until then.
  EXPECT_EQ(notify.Receive(), "STOPPING=1");
}

TEST_F(ServedDemo, BadLogOptionsAreRefusedWithAMessage) {
  // An unknown log format is a usage error, exit status 2, and the message names both accepted
  // formats.
  const auto format = RunCommand({ZefraProgram(), "serve", site().string(), "--log-format", "xml"});
  EXPECT_EQ(format.exitCode, 2);
  EXPECT_NE(format.err.find("--log-format must be combined or json"), std::string::npos) << format.err;
  // A log file in a folder that does not exist gives status 1 rather than the usage status 2.
  const auto file = RunCommand({ZefraProgram(), "serve", site().string(), "--port", "0", "--log-file",
                                (scratch() / "no-such-folder" / "x.log").string()});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_NE(file.err.find("cannot open the log file"), std::string::npos) << file.err;
}

}  // namespace
}  // namespace zefra
