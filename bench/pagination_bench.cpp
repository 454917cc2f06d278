// The page bar under a paged list of 5,000 pages, as a list tag builds it on
// every paged request: the table look and the box row, at a page in the middle
// (a full window of 19 page links) and at the first page.
// Reported: time per bar.
//
// Build and run:
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFRA_BENCH=ON
//   cmake --build build --target pagination_bench && build/bin/pagination_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/common_class.h"
#include "host/host_objects.h"

namespace {

constexpr int kPages = 5000;
constexpr int kRecordsPerPage = 20;

zefra::host::HostContext Page() {
  auto session = std::make_shared<zefra::host::Session>();
  session->Set("SiteBoardId", "2010081512345678");
  auto request = std::make_shared<zefra::host::Request>();
  request->setServerVariable("URL", "/2010081512345678/list.asp");
  return {std::make_shared<zefra::host::Application>(), std::make_shared<zefra::host::Server>(), session, request,
          std::make_shared<zefra::host::Response>(), nullptr, nullptr};
}

void Run(benchmark::State& state, const char* thisPage, const char* style) {
  zefra::host::ContextBinding binding(Page());
  zefra::Common_Class common;
  const zefra::Variant totalCount(kPages * kRecordsPerPage), totalPage(kPages), page(thisPage),
      search("NewsBoardId=2010081512349999"), pageStyle(style), language("1");
  std::size_t bytes = 0;
  for (auto _ : state) {
    zefra::Variant bar = common.reCommonPagination(totalCount, totalPage, page, search, pageStyle, language);
    bytes = bar.text().size();
    benchmark::DoNotOptimize(bar);
  }
  state.counters["bar_bytes"] = static_cast<double>(bytes);
}

void BM_Pagination_5000Pages_Table_Middle(benchmark::State& state) { Run(state, "2500", "1"); }
BENCHMARK(BM_Pagination_5000Pages_Table_Middle);

void BM_Pagination_5000Pages_Boxes_Middle(benchmark::State& state) { Run(state, "2500", "2"); }
BENCHMARK(BM_Pagination_5000Pages_Boxes_Middle);

void BM_Pagination_5000Pages_Table_First(benchmark::State& state) { Run(state, "1", "1"); }
BENCHMARK(BM_Pagination_5000Pages_Table_First);

}  // namespace
