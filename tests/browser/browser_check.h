#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace zefra::testing {

// A page for the browser check. `name` names its screenshots
// ("browser-<name>-<width>.png" in the build folder); `address` is site-relative.
// With `loggedIn` the page is opened after logging in to the back office.
// With `click`, the button of that caption is pressed once the page is checked
// and the page's text afterwards is kept, waiting for `expect` to show.
struct CheckedPage {
  std::string name;
  std::string address;
  bool loggedIn = false;
  std::string click;
  std::string expect;
};

// One element that breaks an accessibility rule: its CSS path and its markup.
struct AxeNode {
  std::string target;
  std::string html;
};

// An axe-core rule of impact "critical" or "serious" that the page breaks.
struct AxeViolation {
  std::string rule;
  std::string impact;
  std::string help;
  std::vector<AxeNode> nodes;
};

// What the browser held against one page at one width.
struct PageFindings {
  std::string name;
  std::string address;
  int width = 0;
  int status = 0;
  std::string error;                 // the page could not be checked at all
  std::vector<std::string> console;  // console errors and uncaught page errors
  std::vector<std::string> failed;   // sub-resources that failed or answered >= 400
  std::vector<AxeViolation> violations;
  std::string overflow;  // at phone width: how far the page reaches past the screen, and what does
  std::string fold;  // at phone width: "none" (no folded menu), "opens" (a tap shows it) or what went wrong
  std::string afterClick;
};

// Loads pages in Debian's Chromium at 1280x900 and as a 375x812 phone
// (tests/browser/node/check.js, playwright-core and axe-core).
class BrowserCheck {
 public:
  // Why the check cannot run on this machine (no Chromium, node packages not installed), or "".
  static std::string Unavailable();
  // Visits `pages` of the site served at `base`; `password` logs in to the back office.
  static std::vector<PageFindings> Run(const std::string& base, const std::string& password,
                                       const std::vector<CheckedPage>& pages);
  // Runs the script `name` of tests/browser/node with `plan`, to which it adds
  // "chromium" and "screenshots" (the build folder). Returns what the script
  // printed, parsed, and keeps it beside the screenshots as `kept`; null (and
  // a test failure) when the script failed.
  static nlohmann::json RunScript(const std::string& name, nlohmann::json plan, const std::string& kept);
};

// One page's findings as the scripts write them.
PageFindings FindingsFrom(const nlohmann::json& result);

// The findings as lines for a person: "news-list @375: console: ...".
std::string Describe(const PageFindings& findings);

}  // namespace zefra::testing
