/*
 * Turns a list of pages into a JSON plan and runs a Node script from tests/browser/node on it
 * through a plan file. It reads the script's printed JSON back into PageFindings and renders those
 * as lines for a person. Run builds the plan and hands it to RunScript. RunScript adds the
 * Chromium program and the screenshot folder, and records a test failure and returns null when
 * node exits nonzero. Otherwise it keeps the raw output beside the screenshots before parsing it.
 * FindingsFrom converts one result object, and Describe formats one for failure messages.
 */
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

// Root of the node scripts and their node_modules: Unavailable looks for packages here and
// RunScript runs scripts from here.
const fs::path kFolder = fs::path(ZEFRA_SOURCE_DIR) / "tests" / "browser" / "node";

// get<std::string> throws when an item is not a string, so every entry of the list must be text.
std::vector<std::string> Texts(const nlohmann::json& list) {
  std::vector<std::string> texts;
  for (const auto& item : list) texts.push_back(item.get<std::string>());
  return texts;
}

}  // namespace

// Missing top-level keys fall back to "", 0 or an empty array through value(), so a result holding
// only "name" gives otherwise empty findings. Each violation's id, impact and help and each node's
// target and html are read without a fallback.
PageFindings FindingsFrom(const nlohmann::json& result) {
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
  // Example: {"scrollWidth": 412, "elements": ["#nav", "table"]} gives "412px wide, #nav, table".
  if (result.contains("overflow")) {
    const auto& wide = result["overflow"];
    f.overflow = std::to_string(wide["scrollWidth"].get<int>()) + "px wide";
    for (const auto& element : wide["elements"]) f.overflow += ", " + element.get<std::string>();
  }
  f.fold = result.value("fold", "");
  f.afterClick = result.value("afterClick", "");
  return f;
}

// Chromium is checked before the packages, and the first missing piece is the reason returned, so
// "" means all three are present.
std::string BrowserCheck::Unavailable() {
  if (!ChromiumInstalled()) return "chromium is not installed";
  for (const char* package : {"playwright-core", "axe-core"}) {
    if (!fs::exists(kFolder / "node_modules" / package)) {
      return std::string(package) + " is not installed in tests/browser/node: run scripts/deps";
    }
  }
  return {};
}

// Every CheckedPage field goes into the plan, including empty click and expect strings.
std::vector<PageFindings> BrowserCheck::Run(const std::string& base, const std::string& password,
                                            const std::vector<CheckedPage>& pages) {
  nlohmann::json plan = {{"base", base}, {"password", password}, {"pages", nlohmann::json::array()}};
  for (const auto& page : pages) {
    plan["pages"].push_back({{"name", page.name},
                             {"address", page.address},
                             {"loggedIn", page.loggedIn},
                             {"click", page.click},
                             {"expect", page.expect}});
  }
  std::vector<PageFindings> findings;
  const auto answer = RunScript("check.js", std::move(plan), "browser-check.json");
  // A failed script leaves the vector empty; RunScript has already recorded the failure.
  if (answer.is_null()) return findings;
  for (const auto& result : answer["results"]) findings.push_back(FindingsFrom(result));
  return findings;
}

// plan is taken by value so the added fields do not touch the caller's copy.
nlohmann::json BrowserCheck::RunScript(const std::string& name, nlohmann::json plan, const std::string& kept) {
  const fs::path folder = fs::path(ZEFRA_BIN_DIR).parent_path();
  plan["chromium"] = kChromiumProgram;
  plan["screenshots"] = folder.string();
  TempDir dir;
  const fs::path planFile = dir.path() / "plan.json";
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before node reads it.
  std::ofstream(planFile) << plan.dump();
  const auto run = RunCommand({"node", (kFolder / name).string(), planFile.string()});
  if (run.exitCode != 0) {
    ADD_FAILURE() << "the browser script " << name << " did not run: " << run.err;
    return nullptr;
  }
  // Kept beside the screenshots, for a person to read in full.
  std::ofstream(folder / kept) << run.out;
  // parse throws when the script printed anything but JSON; nothing here catches it.
  return nlohmann::json::parse(run.out);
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
