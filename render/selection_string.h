#pragma once
#include <string>
#include <string_view>

namespace zefra {

// The selection string of a module tag: "module|mode|argument". Missing
// fields are empty. The module field "0" means the page's own module; the
// mode says how the argument narrows the rows.
class SelectionString {
 public:
  enum class Mode {
    FollowCategory,  // "0" or empty: the current category of the request
    Listed,          // "1": the category ids listed in the argument, separated by ","
    Condition,       // "2": the argument is a condition of the query language
    None,            // anything else: no category filter
  };

  explicit SelectionString(std::string_view text);

  const std::string& module() const { return module_; }
  const std::string& argument() const { return argument_; }
  Mode mode() const { return mode_; }

  // " AND ( column = 'a' Or column = 'b')" for the listed ids, each quoted;
  // empty when the argument lists nothing.
  std::string ListedCondition(std::string_view column) const;

 private:
  std::string module_;
  std::string argument_;
  Mode mode_ = Mode::FollowCategory;
};

}  // namespace zefra
