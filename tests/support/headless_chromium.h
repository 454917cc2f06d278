#pragma once
#include <string>
#include <vector>

namespace zefra::testing {

// Where the browser tests find Chromium; they skip when it is not there.
inline constexpr const char* kChromiumProgram = "/usr/bin/chromium";
bool ChromiumInstalled();

// The command line of headless Chromium with its own profile folder and none of
// its own network traffic (updates, sync, QUIC), followed by `extra` (the
// switches and the address of the run).
std::vector<std::string> HeadlessChromium(const std::string& profile, const std::vector<std::string>& extra);

}  // namespace zefra::testing
