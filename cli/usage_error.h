#pragma once
#include <string>
#include <string_view>

#include "host/core/error.h"

namespace zefra::cli {

// Bad input on the command line: reported on one line, exit status 2.
class UsageError : public Error {
 public:
  using Error::Error;
};

// Bad input as a message quotes it: its first bytes only. Messages are
// printed with control characters escaped, so they stay on one line.
inline std::string Excerpt(std::string_view input) {
  constexpr std::size_t kBytes = 60;
  return std::string(input.substr(0, kBytes)) + (input.size() > kBytes ? "..." : "");
}

}  // namespace zefra::cli
