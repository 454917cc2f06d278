#include "tests/browser/served_demo.h"

#include <gtest/gtest.h>

#include "tests/support/run_command.h"

namespace zefra::testing {

ServedDemo::ServedDemo() : site_((dir_.path() / "demo").string()) {
  auto init = RunCommand({ZefraProgram(), "init", site_, "--demo"});
  made_ = init.exitCode == 0;
  if (!made_) ADD_FAILURE() << "zefra init --demo failed: " << init.err;
}

ServedDemo::~ServedDemo() { Stop(); }

void ServedDemo::Start(int port) {
  server::HttpServerOptions options;
  options.port = port;
  server_ = std::make_unique<server::SiteServer>(site_, options);
  server_->Start();
}

void ServedDemo::Stop() {
  if (server_) server_->Stop();
  server_.reset();
}

}  // namespace zefra::testing
