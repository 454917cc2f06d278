// Archive packing and unpacking against Info-ZIP, in one run.
//
// Builds a 50 MB folder of 2,000 mixed files (compressible pages and styles,
// incompressible pictures, small and large, in nested folders) in a temporary
// folder, then times, in each iteration and on the same folder:
//   Pack:   tarn.zipsvr ZipCom with "<folder>\*.*"   vs  `zip -r -q`
//   Unpack: tarn.zipsvr UnZipCom of the same archive  vs  `unzip -q -o`
// The tarn library is created by name through the component registry, as the
// engine does. Reported per benchmark: tarn_s and infozip_s (seconds, mean
// over the iterations) and ratio = tarn_s / infozip_s; the benchmark's own
// time is tarn's.
//
// Build and run:
//   cmake -S . -B build -G Ninja -DZEFRA_BENCH=ON && cmake --build build --target archive_bench
//   build/bin/archive_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "host/component_registry.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFileCount = 2000;
constexpr std::size_t kTotalBytes = 50u * 1024 * 1024;

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

void Shell(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double Seconds(const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string PageText(std::mt19937& random, std::size_t size) {
  static const char* words[] = {"<div class=\"news\">", "site", "template", "</div>\n", "<a href=\"/main/", "products",
                                "\">", "</a>", "网站", "新闻", "产品", "下载", "<p>", "</p>\n", "color:#333;", " "};
  std::string text;
  while (text.size() < size) text += words[random() % std::size(words)];
  text.resize(size);
  return text;
}

std::string PictureBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// The sample folder, made once for the whole run and removed at exit.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "tarn-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    makeSource();
    Shell("cd " + Quote(source()) + " && zip -r -q " + Quote(root_ / "reference.zip") + " .");
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path source() const { return root_ / "site"; }
  fs::path reference() const { return root_ / "reference.zip"; }
  fs::path path(const std::string& name) const { return root_ / name; }

 private:
  // Sizes drawn so that they add up to the total: a few large files, many small.
  void makeSource() {
    std::mt19937 random(2024);
    std::exponential_distribution<double> spread(1.0);
    std::vector<double> weights(kFileCount);
    double sum = 0;
    for (auto& w : weights) sum += (w = spread(random));
    for (int i = 0; i < kFileCount; ++i) {
      auto size = static_cast<std::size_t>(weights[i] / sum * kTotalBytes);
      fs::path folder = source() / ("board" + std::to_string(i % 40)) / ("page" + std::to_string(i % 7));
      fs::create_directories(folder);
      bool picture = i % 5 < 2;
      std::ofstream(folder / ("file" + std::to_string(i) + (picture ? ".jpg" : ".html")), std::ios::binary)
          << (picture ? PictureBytes(random, size) : PageText(random, size));
    }
    fs::create_directories(source() / "empty");
  }

  fs::path root_;
};

Workspace& Shared() {
  static Workspace workspace;
  return workspace;
}

// A run that did not do the whole job is no measurement.
void Expect(benchmark::State& state, const zefra::ObjectPtr& object, const std::string& closing) {
  if (!object->get("MSG").toText().ends_with(closing + "\r\n")) {
    state.SkipWithError(("no \"" + closing + "\" at the end of MSG").c_str());
  }
}

void Report(benchmark::State& state, double tarn, double infozip) {
  state.counters["tarn_s"] = benchmark::Counter(tarn, benchmark::Counter::kAvgIterations);
  state.counters["infozip_s"] = benchmark::Counter(infozip, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = benchmark::Counter(tarn / infozip);
}

void BM_Pack(benchmark::State& state) {
  Workspace& w = Shared();
  double tarnTotal = 0, infozipTotal = 0;
  for (auto _ : state) {
    fs::path ours = w.path("tarn.zip"), theirs = w.path("infozip.zip");
    fs::remove(ours);
    fs::remove(theirs);
    auto packer = zefra::host::CreateObject("tarn.zipsvr")->get("ZipCom").toObject();
    double tarn = Seconds([&] {
      packer->put("FileName", ours.string());
      packer->call("AddFiles", {zefra::Variant(w.source().string() + "\\*.*")});
      packer->call("Process", {});
    });
    double infozip = Seconds([&] { Shell("cd " + Quote(w.source()) + " && zip -r -q " + Quote(theirs) + " ."); });
    Expect(state, packer, "Files Compressed: 2000");
    state.SetIterationTime(tarn);
    tarnTotal += tarn;
    infozipTotal += infozip;
  }
  Report(state, tarnTotal, infozipTotal);
}

void BM_Unpack(benchmark::State& state) {
  Workspace& w = Shared();
  double tarnTotal = 0, infozipTotal = 0;
  for (auto _ : state) {
    fs::path ours = w.path("tarn-out"), theirs = w.path("infozip-out");
    fs::remove_all(ours);
    fs::remove_all(theirs);
    auto unpacker = zefra::host::CreateObject("tarn.zipsvr")->get("UnZipCom").toObject();
    double tarn = Seconds([&] {
      unpacker->put("FileName", w.reference().string());
      unpacker->put("ObjDir", ours.string());
      unpacker->put("Force2CreateObjDir", true);
      unpacker->call("Process", {});
    });
    double infozip = Seconds([&] { Shell("unzip -q -o " + Quote(w.reference()) + " -d " + Quote(theirs)); });
    Expect(state, unpacker, "Files Extracted: 2000");
    state.SetIterationTime(tarn);
    tarnTotal += tarn;
    infozipTotal += infozip;
  }
  Report(state, tarnTotal, infozipTotal);
}

BENCHMARK(BM_Pack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
