/*
 * Checks the packaged service files against the programs that read them. The systemd unit is
 * searched for its start and confinement lines, then, with the installed program path swapped for
 * this build's program, it must pass systemd-analyze verify with nothing on stderr. The nginx
 * sample is rewritten to point at a temporary demo site, the running zefra's port and a free
 * listening port, and wrapped in a minimal main configuration. nginx is then started and probed:
 * static and generated files must come from nginx, other pages from zefra, and private paths must
 * be refused. A test whose tool is not installed is skipped, not failed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/text.h"
#include "tests/support/free_port.h"
#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"
#include "tests/support/site_snapshot.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using zefra::testing::HttpGet;
using zefra::testing::RunCommand;
using zefra::testing::ServeProcess;
using zefra::testing::ZefraProgram;

namespace zefra {
namespace {

const fs::path kPackaging = fs::path(ZEFRA_SOURCE_DIR) / "packaging";

std::string ReadAll(const fs::path& file) { return text::ReadFileBytes(file.string()); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Searching again from just past the inserted text stops a replacement that contains the
  // searched text from being matched again: Replaced("aa", "a", "ab") finds 0, gives "aba",
  // resumes at 2, gives "abab", resumes at 4 and stops.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Runs the shell's command -v, so a program counts as found only when the shell can resolve it and
// the exit code is 0.
bool Found(const char* program) { return RunCommand({"sh", "-c", std::string("command -v ") + program}).exitCode == 0; }

TEST(SystemdUnit, PassesVerifyAndConfinesTheService) {
  const std::string unit = ReadAll(kPackaging / "systemd" / "zefra@.service");
  for (const char* line : {"Type=notify\n", "Restart=on-failure\n", "ProtectSystem=strict\n",
                           "ReadWritePaths=/srv/zefra/%i\n", "User=zefra\n", "NoNewPrivileges=yes\n",
                           "ExecStart=/usr/bin/zefra serve /srv/zefra/%i $ZEFRA_OPTIONS\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  // The text checks above still run without the analyzer; only the verify step is skipped.
  if (!Found("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  testing::TempDir dir;
  // The program of this build stands in for the installed one, which verify requires to exist.
  std::ofstream(dir.path() / "zefra@.service") << Replaced(unit, "/usr/bin/zefra", ZefraProgram());
  const auto verify = RunCommand({"systemd-analyze", "verify", (dir.path() / "zefra@.service").string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  // Requiring an empty stderr as well makes any message verify prints a failure, not only a
  // non-zero exit.
  EXPECT_EQ(verify.err, "");
}

// nginx in the foreground with a configuration of its own; stopped in the destructor.
class Nginx {
 public:
  // The child replaces itself with nginx using the given prefix and configuration and logging to
  // stderr; 127 is its exit status if nginx cannot be executed. The parent returns at once without
  // waiting for nginx to listen, so callers must poll.
  Nginx(const fs::path& prefix, const fs::path& config) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-e", "stderr", nullptr);
      _exit(127);
    }
  }
  ~Nginx() {
    // Terminating and then reaping the child keeps an nginx process or zombie from outliving the
    // test.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

TEST(NginxSample, ServesStaticFilesItselfAndPassesTheRestToZefra) {
  if (!Found("nginx")) GTEST_SKIP() << "nginx is not installed";
  testing::TempDir dir;
  const fs::path site = dir.path() / "site";
  testing::MakeDemoSite(site);
  // A pre-generated page for board 13, which the checks below expect nginx to serve without asking
  // zefra.
  std::ofstream(site / "main" / "1001" / "Page" / "13" / "default.html") << "generated page of board 13";
  const fs::path zefraLog = dir.path() / "zefra.log";
  ServeProcess zefra(ZefraProgram(), site.string(), {"--log-file", zefraLog.string()});

  const int port = testing::FreePort();
  std::string sample = ReadAll(kPackaging / "nginx" / "zefra.conf");
  // Each literal must appear in the sample exactly as written; if one is missing the text stays
  // unchanged and the test fails later on requests rather than here.
  sample = Replaced(sample, "/srv/zefra/example", site.string());
  sample = Replaced(sample, "server 127.0.0.1:8080;", "server 127.0.0.1:" + std::to_string(zefra.port()) + ";");
  sample = Replaced(sample, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
  std::ofstream(dir.path() / "site.conf") << sample;
  const std::string temp = dir.path().string();
  // A minimal main configuration that includes the rewritten sample; every temporary path points
  // into the test directory so nginx needs no write access to its default locations. When nginx
  // runs as root it switches workers to the user named by the user directive, so naming root keeps
  // them able to read the test directory.
  std::ofstream(dir.path() / "nginx.conf")
      << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\npid " << temp << "/nginx.pid;\nerror_log stderr;\n"
      << "events {}\nhttp {\n  include /etc/nginx/mime.types;\n  access_log off;\n"
      << "  client_body_temp_path " << temp << "/body;\n  proxy_temp_path " << temp << "/proxy;\n"
      << "  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp << "/uwsgi;\n"
      << "  scgi_temp_path " << temp << "/scgi;\n  include " << temp << "/site.conf;\n}\n";
  // Validating first makes a bad rewrite fail with nginx's own message instead of a startup
  // timeout.
  const auto test = RunCommand({"nginx", "-t", "-p", temp, "-c", temp + "/nginx.conf", "-e", "stderr"});
  ASSERT_EQ(test.exitCode, 0) << test.err;

  Nginx nginx(dir.path(), dir.path() / "nginx.conf");
  int status = 0;
  // Polls up to 100 times at 50 ms, about five seconds, until nginx answers with any status; a
  // connection error counts as 0 and keeps the loop going.
  for (int i = 0; i < 100 && status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
      status = HttpGet(port, "/images/close.gif").status;
    } catch (const std::exception&) {
      status = 0;
    }
  }
  ASSERT_EQ(status, 200);

  // zefra never sees this request (checked against its log below), so the body and the charset in
  // the content type must come from nginx.
  const auto generated = HttpGet(port, "/13.shtml");
  EXPECT_EQ(generated.status, 200);
  EXPECT_EQ(generated.body, "generated page of board 13");
  EXPECT_EQ(generated.header("content-type"), "text/html; charset=gb2312");
  const auto live = HttpGet(port, "/13/Default.asp");
  EXPECT_EQ(live.status, 200);
  EXPECT_GT(live.body.size(), 1000u);
  // Not generated: zefra renders it.
  EXPECT_EQ(HttpGet(port, "/14.shtml").status, 200);
  // Configuration, database, backup and repository paths inside the site root must all be refused.
  for (const char* hidden : {"/site.toml", "/database/site.db", "/Database/central.db", "/bak/", "/.git/config"}) {
    EXPECT_EQ(HttpGet(port, hidden).status, 403) << hidden;
  }

  // Only what nginx passed on reached zefra.
  std::string log;
  // zefra may write its log after answering, so the log is reread for up to about five seconds
  // until the last proxied request, /14.shtml, appears.
  for (int i = 0; i < 100 && log.find("/14.shtml") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = ReadAll(zefraLog);
  }
  EXPECT_NE(log.find("\"GET /13/Default.asp HTTP/1.1\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /14.shtml HTTP/1.1\" 200"), std::string::npos) << log;
  // Requests nginx answered itself must be absent from zefra's log.
  EXPECT_EQ(log.find("/13.shtml"), std::string::npos) << log;
  EXPECT_EQ(log.find("close.gif"), std::string::npos) << log;
}

}  // namespace
}  // namespace zefra
