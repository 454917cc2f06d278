// c_GetSiteBoard over a site of 40 boards, default template, frame included.
#include <benchmark/benchmark.h>

#include "render/web_function.h"
#include "tests/support/test_host.h"

namespace {

void BM_GetSiteBoard40(benchmark::State& state) {
  zefra::testing::TempSite site;
  zefra::testing::TestHost page(site.root().string());
  std::string script = "BEGIN;";
  for (int i = 1; i <= 40; ++i) {
    // Forty PageFile boards, ranked 1 to 40, go in as a single transaction script.
    script += "INSERT INTO Board (BoardId, BoardName, BoardType, BoardFloat, ProRanked) VALUES ('" +
              std::to_string(i) + "','栏目" + std::to_string(i) + "','PageFile','0'," + std::to_string(i) + ");";
  }
  site.connection()->ExecuteScript(script + "COMMIT;");
  zefra::Variant conn{zefra::ObjectPtr(site.connection())};
  for (auto _ : state) {
    // A fresh tag bound through Main is made in every iteration, so that setup is part of the
    // measured time.
    zefra::WebFunction tag;
    tag.Main(conn);
    // The row count is set after Main and before the board tag renders.
    tag.SysRowNum = "8";
    benchmark::DoNotOptimize(tag.c_GetSiteBoard());
  }
}
BENCHMARK(BM_GetSiteBoard40)->Unit(benchmark::kMicrosecond);

}  // namespace
