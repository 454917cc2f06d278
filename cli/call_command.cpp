/*
 * Runs the `call` subcommand: builds an in-memory page from the command line, binds it as the
 * current context, creates the named component and either calls one method or runs a JSON script
 * of set, call and get steps. A script is read and validated before the page exists, and every
 * member name is checked against the component's dispatch table before any step runs, so a bad
 * script or misspelled member fails as a usage error with no side effects. The output is one JSON
 * object holding the result or results, the arguments as they stand after the last call, and the
 * response, session and application values. A ResponseEnd from the component cuts the work short
 * but the object is still printed.
 */
#include "cli/call_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/json_values.h"
#include "cli/usage_error.h"
#include "host/component_registry.h"
#include "host/data/connection.h"
#include "host/cookie_signer.h"
#include "host/host_objects.h"

namespace fs = std::filesystem;

namespace zefra::cli {
namespace {

// Scripts nest no deeper than this: deeper input is refused before anything walks it recursively.
constexpr int kMaxScriptDepth = 32;
// Thrown from the parser callback to abandon parsing; ReadScript turns it into a usage error.
struct TooDeep {};

// Splits at the first '=', so "a=b=c" gives "a" and "b=c" and "a=" gives an empty value; no '=' or
// an empty name is a usage error naming the option.
std::pair<std::string, std::string> SplitPair(const std::string& item, const char* option) {
  auto eq = item.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw UsageError(std::string(option) + " expects NAME=VALUE, got '" + Excerpt(item) + "'");
  }
  return {item.substr(0, eq), item.substr(eq + 1)};
}

// Besides the context, keeps the settings the server object shares and the site connection, which
// stays null without --site.
struct Page {
  std::shared_ptr<host::SiteConfig> config = std::make_shared<host::SiteConfig>();
  host::HostContext context;
  host::ConnectionPtr connection;
};

// Without --site, empty settings rooted at the current directory are used and MakePage opens no
// database.
std::shared_ptr<host::SiteConfig> LoadConfig(const std::string& site) {
  auto config = std::make_shared<host::SiteConfig>();
  if (site.empty()) {
    config->siteRoot = fs::current_path().string();
    return config;
  }
  if (!fs::is_directory(site)) throw UsageError("no site folder at " + site);
  *config = host::SiteConfig::Load(fs::absolute(site).lexically_normal().string());
  return config;
}

// Query, form and server variables are added in that order, then URL defaults to "/default.asp",
// then cookies.
void FillRequest(host::Request& request, const host::SiteConfig& config, const CallOptions& o) {
  for (const auto& item : o.query) {
    auto [k, v] = SplitPair(item, "--query");
    request.addQuery(k, v);
  }
  for (const auto& item : o.form) {
    auto [k, v] = SplitPair(item, "--form");
    request.addForm(k, v);
  }
  for (const auto& item : o.serverVariables) {
    auto [k, v] = SplitPair(item, "--var");
    request.setServerVariable(k, v);
  }
  if (request.ServerVariable("URL").empty()) request.setServerVariable("URL", "/default.asp");
  if (o.cookies.empty() && o.signedCookies.empty()) return;
  // Cookies pass through the same check as on the wire: only signed ones carry rights.
  std::string secret = config.cookieSecret.empty() ? host::CookieSigner::NewSecretHex() : config.cookieSecret;
  host::CookieSigner signer(secret);
  for (const auto& item : o.cookies) {
    auto [k, v] = SplitPair(item, "--cookie");
    // Unsigned values are offered as sent.
    signer.Accept(request, k, v);
  }
  for (const auto& item : o.signedCookies) {
    auto [k, v] = SplitPair(item, "--signed-cookie");
    // Signed first, as this server would have set them, then offered like any other cookie.
    signer.Accept(request, k, signer.Sign(k, v));
  }
}

// The database is opened only with --site; a file database that does not exist is a usage error.
Page MakePage(const CallOptions& o) {
  Page page;
  page.config = LoadConfig(o.site);
  if (!o.site.empty()) {
    std::string db = page.config->siteDatabaseAddress();
    if (page.config->siteDatabaseIsFile() && !fs::exists(db)) throw UsageError("no site database at " + db + " (run `zefra init` first)");
    page.connection = std::make_shared<host::Connection>();
    page.connection->Open(db);
  }
  auto& c = page.context;
  c.application = std::make_shared<host::Application>();
  c.server = std::make_shared<host::Server>(std::shared_ptr<const host::SiteConfig>(page.config));
  c.session = std::make_shared<host::Session>();
  c.request = std::make_shared<host::Request>();
  c.response = std::make_shared<host::Response>();
  // Runs after the settings are loaded, because cookie handling needs their secret.
  FillRequest(*c.request, *page.config, o);
  for (const auto& item : o.session) {
    auto [k, v] = SplitPair(item, "--session");
    c.session->Set(k, v);
  }
  for (const auto& item : o.application) {
    auto [k, v] = SplitPair(item, "--app");
    c.application->Set(k, v);
  }
  return page;
}

// Creation errors become usage errors with the same message.
ObjectPtr CreateComponent(const std::string& progId) {
  try {
    return host::CreateObject(progId);
  } catch (const Error& e) {
    throw UsageError(e.what());
  }
}

// Hands the site connection over as a page would: Main(conn), or the property.
void Connect(Dispatchable& component, const host::ConnectionPtr& connection) {
  // Without --site nothing is handed over.
  if (!connection) return;
  Variant conn{ObjectPtr(connection)};
  // Main wins when both exist; a component with neither member gets no connection.
  if (component.hasMethod("Main")) {
    component.call("Main", {conn});
  } else if (component.hasProperty("CreatConnection")) {
    component.put("CreatConnection", conn);
  }
}

// With method true a member with a call or a getter passes, so get steps use it too; with method
// false only a setter passes.
void RequireMember(const Dispatchable& component, const std::string& name, bool method) {
  const auto* member = component.dispatchTable().find(name);
  bool ok = member && (method ? static_cast<bool>(member->call || member->get) : static_cast<bool>(member->set));
  if (!ok) throw UsageError(UnknownMember(component.dispatchTable().className(), Excerpt(name)).what());
}

// Reports the argument vector as it stands after the call.
nlohmann::ordered_json ArgsToJson(const std::vector<Variant>& args) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& a : args) out.push_back(ToJson(a));
  return out;
}

nlohmann::ordered_json ReadScript(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UsageError("cannot read script " + file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string malformed = "malformed script " + file + ": ";
  nlohmann::ordered_json steps;
  try {
    steps = nlohmann::ordered_json::parse(text, [](int depth, nlohmann::ordered_json::parse_event_t,
                                                   nlohmann::ordered_json&) {
      // Nesting beyond 32 levels throws from the callback, ending the parse before deeper values
      // are built.
      if (depth > kMaxScriptDepth) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    throw UsageError(malformed + "nested deeper than " + std::to_string(kMaxScriptDepth) + " levels");
  } catch (const nlohmann::ordered_json::parse_error& e) {
    // The reported byte is stepped back by one, never below zero, and clamped to the text's size,
    // so substr cannot throw.
    const std::size_t at = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
    throw UsageError(malformed + "not JSON at byte " + std::to_string(at) + ": " +
                     Excerpt(std::string_view(text).substr(at)));
  }
  if (!steps.is_array()) throw UsageError(malformed + "expected a list of steps");
  for (const auto& step : steps) {
    // A step must be an object with a set object, a call string with an optional args array, or a
    // get string; other keys are ignored, and when several appear set beats call and call beats
    // get here and in the functions below.
    bool ok = step.is_object() && step.size() >= 1 &&
              ((step.contains("set") && step["set"].is_object()) ||
               (step.contains("call") && step["call"].is_string() &&
                (!step.contains("args") || step["args"].is_array())) ||
               (step.contains("get") && step["get"].is_string()));
    if (!ok) {
      throw UsageError(malformed + "bad step " +
                       Excerpt(step.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    }
  }
  return steps;
}

// Runs before any step, so a bad name stops the script before half of it has run.
void CheckScriptNames(const Dispatchable& component, const nlohmann::ordered_json& steps) {
  for (const auto& step : steps) {
    if (step.contains("set")) {
      for (const auto& [name, value] : step["set"].items()) RequireMember(component, name, false);
    } else if (step.contains("call")) {
      RequireMember(component, step["call"].get<std::string>(), true);
    } else {
      // Uses method true, which accepts any member with a getter.
      RequireMember(component, step["get"].get<std::string>(), true);
    }
  }
}

// Runs the steps; a step that ends the response stops the script there.
void RunScript(Dispatchable& component, const nlohmann::ordered_json& steps, nlohmann::ordered_json& out) {
  // One result per step run; set steps add null.
  out["results"] = nlohmann::ordered_json::array();
  out["args"] = nlohmann::ordered_json::array();
  for (const auto& step : steps) {
    nlohmann::ordered_json result = nullptr;
    try {
      if (step.contains("set")) {
        for (const auto& [name, value] : step["set"].items()) component.put(name, FromJson(value));
      } else if (step.contains("call")) {
        std::vector<Variant> args;
        // A step without args calls with none.
        for (const auto& a : step.value("args", nlohmann::ordered_json::array())) args.push_back(FromJson(a));
        result = ToJson(component.call(step["call"].get<std::string>(), args));
        // Each call step overwrites args, so only the last call's arguments are reported.
        out["args"] = ArgsToJson(args);
      } else {
        result = ToJson(component.get(step["get"].get<std::string>()));
      }
    } catch (const host::ResponseEnd&) {
      // The ending step adds null and later steps do not run.
      out["results"].push_back(nullptr);
      return;
    }
    out["results"].push_back(result);
  }
}

void RunOneCall(Dispatchable& component, const CallOptions& o, nlohmann::ordered_json& out) {
  RequireMember(component, o.method, true);
  // Command-line arguments become text Variants.
  std::vector<Variant> args(o.args.begin(), o.args.end());
  // Stays null when a ResponseEnd interrupts the call; the arguments are reported either way.
  out["result"] = nullptr;
  try {
    out["result"] = ToJson(component.call(o.method, args));
  } catch (const host::ResponseEnd&) {
  }
  out["args"] = ArgsToJson(args);
}

}  // namespace

int RunCall(const CallOptions& o) {
  if (o.script.empty() && o.method.empty()) throw UsageError("call needs a METHOD or --script FILE");
  if (!o.script.empty() && !o.method.empty()) throw UsageError("give either a METHOD or --script, not both");
  // Read before MakePage, so a malformed script fails before the site database is opened.
  nlohmann::ordered_json steps = o.script.empty() ? nlohmann::ordered_json() : ReadScript(o.script);
  Page page = MakePage(o);
  host::ContextBinding binding(page.context);
  ObjectPtr component = CreateComponent(o.progId);
  // Checked after creation, because the dispatch table belongs to the component.
  if (!steps.is_null()) CheckScriptNames(*component, steps);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Keys are set up front so result or results and args appear even when Connect or a --set
  // property ends the response.
  out[steps.is_null() ? "result" : "results"] = steps.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::array();
  out["args"] = nlohmann::ordered_json::array();
  try {
    // Order: connection, then each --set property in command-line order with its setter checked,
    // then the call or script.
    Connect(*component, page.connection);
    for (const auto& item : o.properties) {
      auto [k, v] = SplitPair(item, "--set");
      RequireMember(*component, k, false);
      component->put(k, Variant(v));
    }
    if (steps.is_null()) {
      RunOneCall(*component, o, out);
    } else {
      RunScript(*component, steps, out);
    }
  } catch (const host::ResponseEnd&) {
  }
  // Printed whatever happened before; errors other than ResponseEnd propagate instead of reaching
  // here.
  out["response"] = ResponseToJson(*page.context.response);
  out["session"] = ValuesToJson(*page.context.session);
  out["application"] = ValuesToJson(*page.context.application);
  // The replace handler substitutes invalid UTF-8 instead of throwing while dumping.
  std::cout << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  return 0;
}

void AddCallCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<CallOptions>();
  auto* cmd = app.add_subcommand("call", "Create a component on an in-memory page, call one method and print JSON");
  cmd->add_option("--site", options->site, "site folder: its database is handed to Main, its site.toml is read");
  // allow_extra_args(false) takes one value per occurrence, leaving later words to the positional
  // progid, method and args.
  cmd->add_option("--form", options->form, "posted form field NAME=VALUE (repeatable)")->allow_extra_args(false);
  cmd->add_option("--query", options->query, "query-string field NAME=VALUE (repeatable)")->allow_extra_args(false);
  cmd->add_option("--cookie", options->cookies, "cookie the visitor sent, unsigned (repeatable)")->allow_extra_args(false);
  cmd->add_option("--signed-cookie", options->signedCookies, "cookie as this server would have set it (repeatable)")->allow_extra_args(false);
  cmd->add_option("--session", options->session, "session value NAME=VALUE (repeatable)")->allow_extra_args(false);
  cmd->add_option("--app", options->application, "application value NAME=VALUE (repeatable)")->allow_extra_args(false);
  cmd->add_option("--var", options->serverVariables, "server variable NAME=VALUE, such as URL=/manager/x.asp")->allow_extra_args(false);
  cmd->add_option("--set", options->properties, "property PROP=VALUE set before the call (repeatable)")->allow_extra_args(false);
  cmd->add_option("--script", options->script, "JSON list of steps: {\"set\":{..}}, {\"call\":NAME,\"args\":[..]}, {\"get\":PROP}");
  // Only progid is required positionally; RunCall demands a method or a script.
  cmd->add_option("progid", options->progId, "component, such as zefraDll.Common_Class")->required();
  cmd->add_option("method", options->method, "method to call");
  cmd->add_option("args", options->args, "text arguments of the method");
  cmd->callback([options, &exitCode] { exitCode = RunCall(*options); });
}

}  // namespace zefra::cli
