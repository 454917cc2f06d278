#pragma once
#include "host/core/error.h"

namespace zefra::cli {

// Bad input on the command line: reported on one line, exit status 2.
class UsageError : public Error {
 public:
  using Error::Error;
};

}  // namespace zefra::cli
