#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;
using nlohmann::json;
using zefra::testing::RunCommand;
using zefra::testing::ZefraProgram;

namespace {

json Call(std::vector<std::string> args) {
  args.insert(args.begin(), {ZefraProgram(), "call"});
  auto r = RunCommand(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return json::parse(r.out);
}

struct SiteFolder {
  zefra::testing::TempDir dir;
  std::string path = (dir.path() / "site").string();
  SiteFolder() {
    auto r = RunCommand({ZefraProgram(), "init", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
};

}  // namespace

TEST(ZefraCall, CheckSQLStringRefusalIsPrintedAsJson) {
  json out = Call({"zefraDll.Common_Class", "CheckSQLString", "select 1;"});
  EXPECT_TRUE(out["result"].is_null());
  EXPECT_EQ(out["response"]["redirect"], "/Err.asp?info=非法字符");
  EXPECT_EQ(out["response"]["ended"], true);
  EXPECT_EQ(out["response"]["body"], "");
  EXPECT_TRUE(out["session"].is_object());
  EXPECT_TRUE(out["application"].is_object());
}

TEST(ZefraCall, ByReferenceArgumentsAndSettingsComeBack) {
  json out = Call({"--cookie", "Manager=admin", "zefradll.common_class", "setCookie",
                   "(\"SysInfo\")(\"SiteModId\")", "77"});
  EXPECT_EQ(out["args"], json::array({"(\"SysInfo\")(\"SiteModId\")", "77"}));
  EXPECT_EQ(out["application"]["(\"SysInfo\")(\"SiteModId\")"], "77");
  EXPECT_EQ(out["response"]["cookies"]["(\"SysInfo\")(\"SiteModId\")"], "77");
  EXPECT_EQ(out["response"]["ended"], false);
}

TEST(ZefraCall, OnlySignedCookiesLogInTheAdministrator) {
  json forged = Call({"--cookie", "Manager=admin", "zefraDll.Common_Class", "IsLoginManager", "/manager/x.asp"});
  EXPECT_EQ(forged["response"]["redirect"], "/manager/default.asp?FromUrl=/manager/x.asp");
  json signedIn = Call({"--signed-cookie", "Manager=admin", "zefraDll.Common_Class", "IsLoginManager", "/m"});
  EXPECT_TRUE(signedIn["response"]["redirect"].is_null());
  EXPECT_EQ(signedIn["response"]["ended"], false);
}

TEST(ZefraCall, SiteConnectionAndScriptSteps) {
  SiteFolder site;
  zefra::testing::TempDir scripts;
  fs::path script = scripts.path() / "steps.json";
  std::ofstream(script) << R"([{"call": "CheckVer"}, {"set": {"CreatConnection": ""}}, {"get": "CreatConnection"},
                              {"call": "CommonErr", "args": ["x", 0]}, {"call": "CheckVer"}])";
  json out = Call({"--site", site.path, "--session", "k=v", "zefraDll.Common_Class", "--script", script.string()});
  ASSERT_EQ(out["results"].size(), 4u);  // stops at the step that ends the response
  EXPECT_EQ(out["results"][0], "2003-05-10 11:11:11");
  EXPECT_EQ(out["results"][2], "");
  EXPECT_EQ(out["session"]["k"], "v");
  EXPECT_EQ(out["session"]["SysVer"], "2003-5-10 11:11:11");
  EXPECT_EQ(out["response"]["redirect"], "/Err.asp?info=x");
}

TEST(ZefraCall, BadInputIsOneLineAndExitStatusTwo) {
  SiteFolder site;
  zefra::testing::TempDir scripts;
  fs::path broken = scripts.path() / "broken.json";
  std::ofstream(broken) << "[{\"call\": ";
  fs::path unknownStep = scripts.path() / "unknown.json";
  std::ofstream(unknownStep) << R"([{"call": "NoSuchMethod"}])";
  std::vector<std::vector<std::string>> cases = {
      {"zefraDll.NoSuchClass", "X"},
      {"zefraDll.Common_Class", "NoSuchMethod"},
      {"--set", "Nope=1", "zefraDll.Common_Class", "CheckVer"},
      {"--site", "/nonexistent/site", "zefraDll.Common_Class", "CheckVer"},
      {"zefraDll.Common_Class", "--script", broken.string()},
      {"zefraDll.Common_Class", "--script", unknownStep.string()},
      {"--form", "novalue", "zefraDll.Common_Class", "CheckVer"},
  };
  for (auto args : cases) {
    args.insert(args.begin(), {ZefraProgram(), "call"});
    auto r = RunCommand(args);
    EXPECT_EQ(r.exitCode, 2) << args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Deep nesting, long tokens and line breaks in the input: a short one-line message, never a crash.
  fs::path deep = scripts.path() / "deep.json";
  std::ofstream(deep) << std::string(100000, '[') << std::string(100000, ']');
  fs::path deepStep = scripts.path() / "deep-step.json";
  std::ofstream(deepStep) << "[{\"call\": \"CheckVer\", \"args\": " << std::string(20, '[') << std::string(20, ']')
                          << "}, " << std::string(30, '[') << std::string(30, ']') << "]";
  fs::path longToken = scripts.path() / "long.json";
  std::ofstream(longToken) << "[{\"call\": \"CheckVer\"}, x" << std::string(100000, 'y') << "\n\x1b[31m]";
  fs::path badStep = scripts.path() / "bad-step.json";
  std::ofstream(badStep) << "[{\"call\": 1, \"text\": \"" << std::string(100000, 'z') << "\\n\"}]";
  for (const auto& file : {deep, deepStep, longToken, badStep}) {
    auto r = RunCommand({ZefraProgram(), "call", "zefraDll.Common_Class", "--script", file.string()});
    EXPECT_EQ(r.exitCode, 2) << file << r.err.substr(0, 300);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << file;
    EXPECT_LT(r.err.size(), 400u) << file << r.err.substr(0, 300);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << file;
  }
  auto multiLine = RunCommand({ZefraProgram(), "call", "--form", "line1\nline2", "zefraDll.Common_Class", "CheckVer"});
  EXPECT_EQ(multiLine.exitCode, 2);
  EXPECT_NE(multiLine.err.find("line1\\x0aline2"), std::string::npos) << multiLine.err;
  EXPECT_EQ(std::count(multiLine.err.begin(), multiLine.err.end(), '\n'), 1) << multiLine.err;

  fs::remove(fs::path(site.path) / "database" / "site.db");
  auto r = RunCommand({ZefraProgram(), "call", "--site", site.path, "zefraDll.Common_Class", "CheckVer"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no site database"), std::string::npos);
}

TEST(ZefraInit, MakesTheSiteFolderOnceAndPrintsThePasswordOnce) {
  zefra::testing::TempDir dir;
  std::string path = (dir.path() / "s").string();
  auto r = RunCommand({ZefraProgram(), "init", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* p : {"site.toml", "database/site.db", "database/central.db", "main", "include", "html", "bak"}) {
    EXPECT_TRUE(fs::exists(fs::path(path) / p)) << p;
  }
  using fs::perms;
  for (const char* p : {"site.toml", "database/site.db", "database/central.db"}) {
    EXPECT_EQ(fs::status(fs::path(path) / p).permissions() & perms::all, perms::owner_read | perms::owner_write) << p;
  }
  EXPECT_EQ(fs::status(fs::path(path) / "database").permissions() & perms::all, perms::owner_all);
  std::ifstream toml(fs::path(path) / "site.toml");
  std::string text((std::istreambuf_iterator<char>(toml)), {});
  auto at = r.out.find("password (shown only now): ");
  ASSERT_NE(at, std::string::npos);
  std::string password = r.out.substr(at + 27, 16);
  EXPECT_EQ(text.find(password), std::string::npos);
  EXPECT_NE(text.find("$argon2id$"), std::string::npos);
  auto loud = RunCommand({ZefraProgram(), "serve", path, "--log-level", "loud"});
  EXPECT_EQ(loud.exitCode, 2);
  EXPECT_NE(loud.err.find("--log-level"), std::string::npos) << loud.err;
  auto again = RunCommand({ZefraProgram(), "init", path});
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_NE(again.err.find("already exists"), std::string::npos);
  EXPECT_EQ(RunCommand({ZefraProgram(), "--help"}).exitCode, 0);
  EXPECT_EQ(RunCommand({ZefraProgram(), "call", "--help"}).exitCode, 0);
}
