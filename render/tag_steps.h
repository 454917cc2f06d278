#pragma once
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace zefra {

// Runs the steps of a tag method. A forgiving tag goes on past a step that
// fails: the failure is logged and the step skipped, so that a broken query
// gives an empty list rather than an error. Any other tag lets the failure
// reach the page. A response end is no std::exception and always passes.
class TagSteps {
 public:
  TagSteps(std::string_view method, bool forgiving) : method_(method), forgiving_(forgiving) {}

  template <class Step>
  void Run(std::string_view step, Step&& run) const {
    if (!forgiving_) {
      std::forward<Step>(run)();
      return;
    }
    try {
      std::forward<Step>(run)();
    } catch (const std::exception& error) {
      Skipped(step, error);
    }
  }

 private:
  void Skipped(std::string_view step, const std::exception& error) const;

  std::string method_;
  bool forgiving_;
};

}  // namespace zefra
