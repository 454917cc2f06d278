/*
 * Builds the command line for headless Chromium in tests and checks whether the program exists at
 * its fixed path. The fixed switches come first and the caller's `extra` comes last, so the
 * address of the run ends the command line.
 */
#include "tests/support/headless_chromium.h"

#include <filesystem>

namespace zefra::testing {

bool ChromiumInstalled() { return std::filesystem::exists(kChromiumProgram); }

std::vector<std::string> HeadlessChromium(const std::string& profile, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {kChromiumProgram,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile};
  // The caller's switches are appended after the fixed ones, so the run's address passed in
  // `extra` stays last.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace zefra::testing
