// c_NewsInfo_List on a news module of 100,000 articles, paged by 20 with the
// default order and the page bar: page 1, page 2,500 and the last page, which
// should cost about the same, as the count and the page's rows come from the
// database. Also one c_NewsInfo_Content view (the article, its neighbours and
// the view counter write). Reported: time per tag.
//
// Build and run:
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build --target news_list_bench && build/bin/news_list_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/site_schema.h"
#include "render/web_function.h"
#include "tests/support/test_host.h"

namespace {

constexpr int kArticles = 100000;
constexpr int kPageSize = 20;

// One site database for every benchmark: filling it takes longer than the runs.
// Each benchmark binds its own page to the thread while it runs.
struct NewsSite {
  zefra::testing::TempSite site;

  NewsSite() {
    auto& db = *site.connection();
    db.ExecuteScript("INSERT INTO Board (BoardId, BoardName, BoardType) VALUES ('1','新闻中心','NewsInfo');");
    zefra::CreateModuleTables(db, "1", "NewsInfo");
    db.ExecuteScript(
        "INSERT INTO ns_Board1 (BoardId, BoardName, parentId, Board_OrderBy) VALUES "
        "('10','公司新闻','0',1),('11','行业动态','0',2);");
    // Many rows to a statement: a script is compiled statement by statement.
    constexpr int kRowsPerInsert = 500;
    const std::string body(400, 'x');
    db.ExecuteScript("BEGIN");
    for (int first = 1; first <= kArticles; first += kRowsPerInsert) {
      std::string insert =
          "INSERT INTO NewsList1 (NewsId, NewsBoardId, NewsTitle, NewsMemo, NewsContent, NewsDate, paixu, click) "
          "VALUES ";
      for (int i = first; i < first + kRowsPerInsert && i <= kArticles; ++i) {
        const std::string id = std::to_string(i);
        insert += std::string(i == first ? "" : ",") + "('N" + id + "','" + (i % 2 ? "10" : "11") + "','新闻标题 " +
                  id + "','摘要 " + id + "','<p>" + body + "</p>','2024-01-01 10:00:00'," + std::to_string(i % 7) +
                  "," + std::to_string(i % 100) + ")";
      }
      db.ExecuteScript(insert);
    }
    db.ExecuteScript("COMMIT");
  }

  std::string List(zefra::testing::TestHost& page, long requestedPage) {
    page.request() = {};
    page.request().addForm("me_Page", std::to_string(requestedPage));
    zefra::WebFunction tag;
    zefra::Variant conn{zefra::ObjectPtr(site.connection())};
    tag.Main(conn);
    tag.SiteBoardId = "1";
    tag.SiteBoardType = "NewsInfo";
    tag.NewsInfoContent = "1|9";
    tag.NewsInfoPage = "Yes";
    tag.NewsInfoPageNum = kPageSize;
    tag.InfoTime = "2";
    return tag.c_NewsInfo_List().toText();
  }

  std::string Article(zefra::testing::TestHost& page, const std::string& id) {
    page.request() = {};
    page.request().addQuery("NewsId", id);
    zefra::WebFunction tag;
    zefra::Variant conn{zefra::ObjectPtr(site.connection())};
    tag.Main(conn);
    tag.SiteBoardId = "1";
    return tag.c_NewsInfo_Content().toText();
  }
};

NewsSite& Site() {
  static NewsSite site;
  return site;
}

void BM_NewsListPage(benchmark::State& state) {
  auto& site = Site();
  zefra::testing::TestHost page(site.site.root().string());
  for (auto _ : state) benchmark::DoNotOptimize(site.List(page, state.range(0)));
}
BENCHMARK(BM_NewsListPage)->Arg(1)->Arg(2500)->Arg(kArticles / kPageSize)->Unit(benchmark::kMillisecond);

void BM_NewsContentView(benchmark::State& state) {
  auto& site = Site();
  zefra::testing::TestHost page(site.site.root().string());
  for (auto _ : state) benchmark::DoNotOptimize(site.Article(page, "N50000"));
}
BENCHMARK(BM_NewsContentView)->Unit(benchmark::kMicrosecond);

}  // namespace
