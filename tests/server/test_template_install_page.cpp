// Installing a template from the template server through the back office's page over HTTP: its progress,
// and what it says when there is no template server or the server does not answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/server/served_site.h"
#include "tests/support/template_server.h"

namespace zefra {
namespace {

using testing::PageText;

// A TCP port on 127.0.0.1 that takes connections and never says a word, as a
// template server that hangs does.
class SilentServer {
 public:
  // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back.
  // Nothing ever calls accept, so connections wait in the listen backlog of 8: a client's connect
  // succeeds but its reads get no bytes.
  SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 8) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // ADD_FAILURE lets the constructor carry on, so port_ is then taken from an address that may
      // still hold port 0.
      ADD_FAILURE() << "no silent server";
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int socket_ = -1;
  int port_ = 0;
};

class TemplateInstallPageTest : public testing::LoggedInSite {
 protected:
  // Restarts the site with the adjusted configuration, then runs the fixture's SetUp again against
  // the restarted site.
  void Serve(const std::function<void(host::SiteConfig&)>& adjust) {
    Restart(adjust);
    LoggedInSite::SetUp();
  }
  std::string Install(const std::string& modId) {
    auto answer = Post("/manager/template_install.asp", {{"ModId", modId}});
    EXPECT_EQ(answer.status, 200);
    return PageText(answer);
  }
  // The page says nothing in the FTP client's words.
  static void ExpectNoEnglish(const std::string& page) {
    // Words that show up in the FTP client's own messages; none of them may appear on the page.
    for (const char* english : {"cannot", "Timeout", "timed out", "Err:", "FTP", "Failed"}) {
      EXPECT_EQ(page.find(english), std::string::npos) << english << " in\n" << page;
    }
  }
};

TEST_F(TemplateInstallPageTest, WithoutATemplateServerItFailsAtOnceInChinese) {
  Serve([](host::SiteConfig& config) { config.templateServerHost.clear(); });
  const std::string page = Install("2001");
  EXPECT_NE(page.find("没有设置模板服务器"), std::string::npos) << page;
  EXPECT_EQ(page.find("正在连接"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"/manager/SelSiteMod.asp\">返回</a>"), std::string::npos) << page;
  ExpectNoEnglish(page);
  // A failed install must leave no SiteMod row for the template.
  EXPECT_EQ(Value("SELECT count(*) FROM SiteMod WHERE ModId = '2001'"), "0");
}

TEST_F(TemplateInstallPageTest, AServerThatDoesNotAnswerIsGivenUpAfterTheTimeout) {
  SilentServer silent;
  testing::LogCapture log;
  Serve([&](host::SiteConfig& config) {
    config.templateServerHost = silent.address();
    // With a 1 s timeout the silent server is given up quickly; the 20 s bound below tells this
    // apart from the default.
    config.templateServerTimeoutSeconds = 1;
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string page = Install("2001");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the 60 s default was waited";
  const std::size_t connecting = page.find("正在连接模板服务器 " + silent.address() + "…");
  const std::size_t failed = page.find("无法连接模板服务器 " + silent.address() + "，没有安装模板。");
  ASSERT_NE(connecting, std::string::npos) << page;
  ASSERT_NE(failed, std::string::npos) << page;
  // The connecting line must come before the failure line, so the page shows its progress in
  // order.
  EXPECT_LT(connecting, failed);
  ExpectNoEnglish(page);
  EXPECT_TRUE(log.contains("template server " + silent.address() + " not reached"));
  EXPECT_EQ(Value("SELECT count(*) FROM SiteMod WHERE ModId = '2001'"), "0");
}

TEST_F(TemplateInstallPageTest, AReachableServerInstallsOrSaysWhatIsMissing) {
  testing::TemplateServer templates;
  templates.AddPackage("2001", {{"SysMod/PageFile/Default.asp", "page of 2001"}, {"mod.gif", "preview"}});
  Serve([&](host::SiteConfig& config) { templates.Configure(config); });

  // The template server holds no package 3999, so the download fails after connecting.
  const std::string missing = Install("3999");
  EXPECT_NE(missing.find("无法从模板服务器 " + templates.ftp().address() + " 下载模板 3999，没有安装模板。"),
            std::string::npos)
      << missing;
  ExpectNoEnglish(missing);

  const std::string installed = Install("2001");
  EXPECT_NE(installed.find("正在连接模板服务器"), std::string::npos) << installed;
  EXPECT_NE(installed.find("已安装并启用模板：2001。"), std::string::npos) << installed;
  EXPECT_EQ(Value("SELECT count(*) FROM SiteMod WHERE ModId = '2001'"), "1");
  // A third install of a template that is already installed is refused rather than repeated.
  EXPECT_NE(Install("2001").find("没有安装模板：您已选择过此模板"), std::string::npos);
}

}  // namespace
}  // namespace zefra
