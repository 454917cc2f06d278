/*
 * Shows that an installed tree serves its own files. It adds a marker to demo, layout and editor
 * files under share, runs init --demo in a separate folder and starts the server on the new site.
 * The marker must then come back through the site's files, the back office page and the editor
 * script. The login uses the password that init printed and carries the Manager cookie after that.
 */
#include "tests/packaging/installed_tree.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/http_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/serve_process.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

constexpr const char* kMarker = "installed copy 7f3a";

// Returns the rest of the line after the label, or empty text if init printed no such label. With
// no newline after it, npos minus start still reaches the end of the output.
std::string PasswordIn(const std::string& initOutput) {
  const std::string label = "password (shown only now): ";
  const auto at = initOutput.find(label);
  if (at == std::string::npos) return {};
  const auto start = at + label.size();
  return initOutput.substr(start, initOutput.find('\n', start) - start);
}

}  // namespace

void ExpectDemoServedFromInstalledTree(const fs::path& program, const fs::path& share, const fs::path& work) {
  ASSERT_TRUE(fs::is_directory(share / "demo" / "template")) << share;
  // Writing without append replaces any marker.txt, while the layout and editor files get the
  // marker appended to their existing content.
  std::ofstream(share / "demo" / "template" / "marker.txt") << kMarker;
  std::ofstream(share / "demo" / "site" / "include" / "marker.txt") << kMarker;
  std::ofstream(share / "manager" / "templates" / "layout.html", std::ios::app) << "<!-- " << kMarker << " -->";
  std::ofstream(share / "manager" / "static" / "editor" / "zefra-editor.js", std::ios::app) << "// " << kMarker;

  fs::create_directories(work);
  const auto init = RunCommand({program.string(), "init", "site", "--demo"}, work.string());
  ASSERT_EQ(init.exitCode, 0) << init.out << init.err;
  const fs::path site = work / "site";
  // The demo template's files must reach main/1001 of the new site.
  EXPECT_TRUE(fs::exists(site / "main" / "1001" / "marker.txt"));
  EXPECT_TRUE(fs::exists(site / "include" / "marker.txt"));

  ServeProcess server(program.string(), site.string(), {"--log-level", "error"});
  const auto home = HttpGet(server.port(), "/");
  EXPECT_EQ(home.status, 200);
  EXPECT_GT(home.body.size(), 1000u);
  EXPECT_EQ(HttpGet(server.port(), "/13/Default.asp").status, 200);
  EXPECT_EQ(HttpGet(server.port(), "/include/marker.txt").body, kMarker);
  const auto login = HttpPost(server.port(), "/manager/default.asp", "password=" + PasswordIn(init.out));
  std::string cookie;
  for (const auto& line : login.all("set-cookie")) {
    // Only a Set-Cookie line starting with Manager= counts. Its name=value part, up to the first
    // semicolon, becomes the request header, and a later match replaces an earlier one.
    if (line.rfind("Manager=", 0) == 0) cookie = "Cookie: " + line.substr(0, line.find(';'));
  }
  ASSERT_FALSE(cookie.empty()) << login.status << login.body;
  const auto backOffice = HttpGet(server.port(), "/manager/", {cookie});
  EXPECT_EQ(backOffice.status, 200);
  EXPECT_NE(backOffice.body.find(kMarker), std::string::npos) << backOffice.body.substr(0, 500);
  const auto editor = HttpGet(server.port(), "/manager/static/editor/zefra-editor.js", {cookie});
  EXPECT_EQ(editor.status, 200);
  EXPECT_NE(editor.body.find(kMarker), std::string::npos) << "the editor comes from the installed tree";
  EXPECT_EQ(HttpGet(server.port(), "/manager/static/editor/quill.js", {cookie}).status, 200);
}

}  // namespace zefra::testing
