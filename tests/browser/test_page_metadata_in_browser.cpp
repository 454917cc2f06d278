#include <gtest/gtest.h>

#include <string>

#include "tests/browser/served_demo.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"

using zefra::testing::HeadlessChromium;
using zefra::testing::RunCommand;

// An article page of the demo site as Chromium reads it: its title, description,
// canonical address, Open Graph properties and feeds are the head's own elements
// (markup that broke the head would land them in the body), with the article's text.
TEST(PageMetadataInBrowser, AnArticlesHeadCarriesItsMetadata) {
  if (!zefra::testing::ChromiumInstalled()) GTEST_SKIP() << "chromium is not installed";
  zefra::testing::ServedDemo demo;
  ASSERT_TRUE(demo.made());
  demo.Start();

  auto run = RunCommand(HeadlessChromium(demo.profile(), {"--dump-dom", demo.base() + "/13/NewsDetail.asp?NewsId=3001"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& dom = run.out;
  const auto headEnd = dom.find("</head>");
  ASSERT_NE(headEnd, std::string::npos) << dom;
  const std::string title = "公司荣获年度优秀企业称号 - 新闻中心 - 华星科技有限公司";
  for (const std::string& element : {
           "<title>" + title + "</title>",
           std::string("<meta name=\"description\" content=\"公司荣获年度优秀企业称号\">"),
           std::string("<link rel=\"canonical\" href=\"/13/NewsDetail.asp?NewsId=3001\">"),
           std::string("<meta property=\"og:type\" content=\"article\">"),
           "<meta property=\"og:title\" content=\"" + title + "\">",
           std::string("<meta property=\"og:description\" content=\"公司荣获年度优秀企业称号\">"),
           std::string("type=\"application/rss+xml\" title=\"新闻中心 - 华星科技有限公司\" href=\"/rss.xml?BoardId=13\">"),
           std::string("type=\"application/rss+xml\" title=\"华星科技有限公司\" href=\"/rss.xml\">"),
       }) {
    const auto at = dom.find(element);
    EXPECT_NE(at, std::string::npos) << element;
    EXPECT_LT(at, headEnd) << element;
  }
  demo.Stop();
}
