// Finding the tags of a site template, as every front-end page does before it
// renders: GetControlsVals on a 1 MB template holding 200 tags (parameter tags
// and saved tags spread over ordinary HTML lines). Also a 1 MB line of unclosed
// tags, and the same pattern run through the regular-expression engine for
// comparison.
// Reported: time per template and bytes per second.
//
// Build and run:
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFRA_BENCH=ON
//   cmake --build build --target markup_bench && build/bin/markup_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/common_class.h"
#include "host/host_objects.h"
#include "host/regex.h"

namespace {

constexpr std::size_t kTemplateBytes = 1 << 20;
constexpr int kTags = 200;

std::string Tag(int n) {
  const std::string number = std::to_string(n);
  const std::string sortKey = std::to_string(41000000 + n);
  std::string tag = "{<zzjz";
  if (n % 3 != 0) {
    tag.append(" Common_Title=\"栏目").append(number);
    tag.append("\" NewsInfoWidth=\"100%\" NewsInfoTotalNum=\"10\" mod_Content=\"2\" ");
  }
  tag.append(">新闻列表#").append(sortKey).append("</zzjz>}");
  return tag;
}

std::string Template() {
  const std::string line =
      "<tr><td class=\"cell\" style=\"width:120px\"><a href=\"/news.asp?id=7\">新闻标题</a></td></tr>\r\n";
  const std::size_t perTag = kTemplateBytes / kTags;
  std::string content;
  content.reserve(kTemplateBytes + 4096);
  for (int n = 0; n < kTags; ++n) {
    const std::size_t until = content.size() + perTag;
    while (content.size() + line.size() < until) content += line;
    content.append("<div>").append(Tag(n)).append("</div>\r\n");
  }
  return content;
}

std::string UnclosedLine() {
  std::string content;
  while (content.size() < kTemplateBytes) content += "{<zzjz a=\"1\" >x";
  return content;
}

zefra::host::HostContext Page() {
  return {std::make_shared<zefra::host::Application>(), std::make_shared<zefra::host::Server>(),
          std::make_shared<zefra::host::Session>(), std::make_shared<zefra::host::Request>(),
          std::make_shared<zefra::host::Response>(), nullptr, nullptr};
}

void Run(benchmark::State& state, const std::string& content, std::size_t expectedTags) {
  zefra::host::ContextBinding binding(Page());
  zefra::Common_Class common;
  const zefra::Variant text(content);
  for (auto _ : state) {
    zefra::Variant tags = common.GetControlsVals(text);
    benchmark::DoNotOptimize(tags);
  }
  if (zefra::Common_Class::FindControls(content).size() != expectedTags) state.SkipWithError("wrong tag count");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}

void BM_GetControlsVals_1MB_200Tags(benchmark::State& state) { Run(state, Template(), kTags); }
BENCHMARK(BM_GetControlsVals_1MB_200Tags)->Unit(benchmark::kMillisecond);

void BM_GetControlsVals_1MB_UnclosedLine(benchmark::State& state) { Run(state, UnclosedLine(), 0); }
BENCHMARK(BM_GetControlsVals_1MB_UnclosedLine)->Unit(benchmark::kMillisecond);

void BM_RegexReference_1MB_200Tags(benchmark::State& state) {
  const std::string content = Template();
  auto pattern = zefra::host::Regex::Get("{<zzjz(.*?)>(.*?)</zzjz>}", {.ignoreCase = true});
  for (auto _ : state) {
    auto matches = pattern->FindAll(content);
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_RegexReference_1MB_200Tags)->Unit(benchmark::kMillisecond);

}  // namespace
