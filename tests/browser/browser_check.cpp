#include "tests/browser/browser_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/headless_chromium.h"
#include "tests/support/run_command.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace zefra::testing {
namespace {

const fs::path kFolder = fs::path(ZEFRA_SOURCE_DIR) / "tests" / "browser" / "node";

std::vector<std::string> Texts(const nlohmann::json& list) {
  std::vector<std::string> texts;
  for (const auto& item : list) texts.push_back(item.get<std::string>());
  return texts;
}

PageFindings Findings(const nlohmann::json& result) {
  PageFindings f;
  f.name = result.value("name", "");
  f.address = result.value("address", "");
  f.width = result.value("width", 0);
  f.status = result.value("status", 0);
  f.error = result.value("error", "");
  f.console = Texts(result.value("console", nlohmann::json::array()));
  f.failed = Texts(result.value("failed", nlohmann::json::array()));
  for (const auto& v : result.value("violations", nlohmann::json::array())) {
    AxeViolation violation{v["id"], v["impact"], v["help"], {}};
    for (const auto& node : v["nodes"]) violation.nodes.push_back({node["target"], node["html"]});
    f.violations.push_back(std::move(violation));
  }
  if (result.contains("overflow")) {
    const auto& wide = result["overflow"];
    f.overflow = std::to_string(wide["scrollWidth"].get<int>()) + "px wide";
    for (const auto& element : wide["elements"]) f.overflow += ", " + element.get<std::string>();
  }
  f.fold = result.value("fold", "");
  f.afterClick = result.value("afterClick", "");
  return f;
}

}  // namespace

std::string BrowserCheck::Unavailable() {
  if (!ChromiumInstalled()) return "chromium is not installed";
  for (const char* package : {"playwright-core", "axe-core"}) {
    if (!fs::exists(kFolder / "node_modules" / package)) {
      return std::string(package) + " is not installed in tests/browser/node: run scripts/deps";
    }
  }
  return {};
}

std::vector<PageFindings> BrowserCheck::Run(const std::string& base, const std::string& password,
                                            const std::vector<CheckedPage>& pages) {
  nlohmann::json plan = {{"base", base},
                         {"password", password},
                         {"chromium", kChromiumProgram},
                         {"screenshots", fs::path(ZEFRA_BIN_DIR).parent_path().string()},
                         {"pages", nlohmann::json::array()}};
  for (const auto& page : pages) {
    plan["pages"].push_back({{"name", page.name},
                             {"address", page.address},
                             {"loggedIn", page.loggedIn},
                             {"click", page.click},
                             {"expect", page.expect}});
  }
  TempDir dir;
  const fs::path planFile = dir.path() / "plan.json";
  std::ofstream(planFile) << plan.dump();
  const auto run = RunCommand({"node", (kFolder / "check.js").string(), planFile.string()});
  std::vector<PageFindings> findings;
  if (run.exitCode != 0) {
    ADD_FAILURE() << "the browser check did not run: " << run.err;
    return findings;
  }
  // Kept beside the screenshots, for a person to read in full.
  std::ofstream(fs::path(ZEFRA_BIN_DIR).parent_path() / "browser-check.json") << run.out;
  const auto answer = nlohmann::json::parse(run.out);
  for (const auto& result : answer["results"]) findings.push_back(Findings(result));
  return findings;
}

std::string Describe(const PageFindings& f) {
  const std::string page = f.name + " (" + f.address + ") @" + std::to_string(f.width) + ": ";
  std::string lines;
  if (!f.error.empty()) lines += page + "not checked: " + f.error + "\n";
  for (const auto& line : f.console) lines += page + "console: " + line + "\n";
  for (const auto& resource : f.failed) lines += page + "failed to load: " + resource + "\n";
  for (const auto& v : f.violations) {
    for (const auto& node : v.nodes) {
      lines += page + "axe " + v.impact + " " + v.rule + " (" + v.help + "): " + node.html + "\n";
    }
  }
  if (!f.overflow.empty()) lines += page + "scrolls sideways: " + f.overflow + "\n";
  return lines;
}

}  // namespace zefra::testing
