#pragma once
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace zefra::cli {

struct CallOptions {
  std::string site;
  std::vector<std::string> form, query, cookies, signedCookies, session, application, serverVariables, properties;
  std::string progId;
  std::string method;
  std::vector<std::string> args;
  std::string script;
};

// `zefra call`: creates a component on an in-memory page, calls one method
// (or runs a script of steps) and prints the outcome as one JSON object.
// The command's exit status is stored in `exitCode`.
void AddCallCommand(CLI::App& app, int& exitCode);
int RunCall(const CallOptions& options);

}  // namespace zefra::cli
