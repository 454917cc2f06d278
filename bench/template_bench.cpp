// The block template engine as a list tag drives it: one template object per
// rendering, a block of 10 variables cut out of the tag template, filled for
// 1,000 rows (10 set_var and one parse per row), then the outer template
// filled and its text taken with the unknowns removed. Reported: time per
// rendering and rows per second.
//
// Build and run:
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFRA_BENCH=ON
//   cmake --build build --target template_bench && build/bin/template_bench
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/host_objects.h"
#include "template/vex_template.h"

namespace {

constexpr int kRows = 1000;
constexpr int kFields = 10;

std::string FieldName(int field) { return "f" + std::to_string(field); }

std::string TagTemplate() {
  std::string row = "<tr>";
  for (int field = 0; field < kFields; ++field) {
    row += "<td class=\"c" + std::to_string(field) + "\">{" + FieldName(field) + "}</td>";
  }
  return "<table class=\"{style}\">\r\n<!-- BEGIN NewsInfo_List -->\r\n" + row +
         "</tr>\r\n<!-- END NewsInfo_List -->\r\n</table>{page}";
}

void BM_FillBlock1000Rows10Vars(benchmark::State& state) {
  zefra::host::HostContext context{std::make_shared<zefra::host::Application>(),
                                   std::make_shared<zefra::host::Server>(),
                                   std::make_shared<zefra::host::Session>(), std::make_shared<zefra::host::Request>(),
                                   std::make_shared<zefra::host::Response>(), nullptr, nullptr};
  zefra::host::ContextBinding binding(context);

  const std::string tagTemplate = TagTemplate();
  std::array<std::string, kFields> names;
  for (int field = 0; field < kFields; ++field) names[field] = FieldName(field);
  std::vector<std::array<std::string, kFields>> rows(kRows);
  for (int row = 0; row < kRows; ++row) {
    for (int field = 0; field < kFields; ++field) {
      rows[row][field] = "新闻标题 row " + std::to_string(row) + " field " + std::to_string(field);
    }
  }

  std::size_t outputSize = 0;
  for (auto _ : state) {
    zefra::vexTemplate tpl;
    tpl.set_file("h_NewsInfo_List", tagTemplate);
    tpl.set_block("h_NewsInfo_List", "NewsInfo_List", "list");
    for (const auto& row : rows) {
      for (int field = 0; field < kFields; ++field) tpl.set_var(names[field], row[field]);
      tpl.parse("list", "NewsInfo_List", true, "\r\n");
    }
    tpl.set_var("style", "news");
    tpl.parse("out", "h_NewsInfo_List", false, "");
    std::string out = tpl.p("out");
    outputSize = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                    benchmark::Counter::kIsRate);
  state.counters["output_bytes"] = static_cast<double>(outputSize);
}

BENCHMARK(BM_FillBlock1000Rows10Vars)->Unit(benchmark::kMicrosecond);

}  // namespace
