/*
 * Builds the process-wide scratch site for fuzz targets. The constructor makes a temporary root
 * folder, which an atexit handler removes, and silences logging. It then binds a host context
 * whose server reads a config rooted there. FreshPage swaps only request and response, while
 * FreshRun empties a run folder under the root.
 */
#include "fuzz/support/fuzz_site.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/log.h"

namespace fs = std::filesystem;

namespace zefra::fuzz {

FuzzSite& FuzzSite::Get() {
  // Never destroyed: at exit the libraries loaded by name may be gone before
  // static objects are, and the host objects must not outlive them.
  static FuzzSite* site = new FuzzSite;
  return *site;
}

FuzzSite::FuzzSite() : config_(std::make_shared<host::SiteConfig>()) {
  // mkdtemp fills in the XXXXXX in place, so afterwards pattern holds the created path.
  std::string pattern = (fs::temp_directory_path() / "zefra-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("zefra fuzz: cannot make a temporary folder");
    std::abort();
  }
  root_ = pattern;
  // A static copy lets the lambda stay captureless, which atexit requires.
  static const std::string folder = root_.string();
  std::atexit([] {
    // The error_code form keeps a failed removal at exit from throwing.
    std::error_code ec;
    fs::remove_all(folder, ec);
  });
  host::SetLogSink([](host::LogLevel, std::string_view) {});
  config_->siteRoot = root_.string();
  config_->cookieSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  context_.application = std::make_shared<host::Application>();
  context_.server = std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(config_));
  context_.session = std::make_shared<host::Session>();
  context_.request = std::make_shared<host::Request>();
  context_.response = std::make_shared<host::Response>();
  binding_ = std::make_unique<host::ContextBinding>(context_);
}

void FuzzSite::FreshPage() {
  // The old binding is released before the new objects are made, so only one binding exists at a
  // time.
  binding_.reset();
  context_.request = std::make_shared<host::Request>();
  context_.response = std::make_shared<host::Response>();
  binding_ = std::make_unique<host::ContextBinding>(context_);
}

fs::path FuzzSite::FreshRun() {
  const fs::path run = root_ / "run";
  // Without an error_code this throws on failure, ending the run.
  fs::remove_all(run);
  fs::create_directories(run);
  return run;
}

void FuzzSite::Require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "zefra fuzz: does not hold: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::string_view FuzzInput::Next() {
  // For example, "a\xFFb" yields "a" then "b". With no separator, the whole rest is returned and
  // the rest becomes empty.
  const std::size_t at = rest_.find('\xff');
  const std::string_view part = rest_.substr(0, at);
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
  return part;
}

}  // namespace zefra::fuzz
