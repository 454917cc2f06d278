#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zefra {

namespace host {
class Recordset;
}

// One field of an order form as its OnlineOrd row defines it: the form draws its control from it, a
// posted order is checked against it and the back office shows a stored value by it. The check is the one
// the site's validator script makes in the browser, so that a post without the script meets the same rule.
class OrderField {
 public:
  struct Choice {
    std::string value;
    std::string label;
  };
  // What a posted value lacks: nothing, any value at all, or the form its check asks for.
  enum class Fault { kNone, kMissing, kMalformed };

  // The field of the current row of an OnlineOrd record set.
  static OrderField FromRow(const host::Recordset& row);

  // "value~label$value~label": a list only when it holds both separators. An
  // item without "~" is a value with an empty label.
  static std::vector<Choice> Choices(const std::string& list);

  // The request field and result column of the field.
  std::string column() const { return "r_" + id; }
  // Whether the field is a list of options ("SELS", "SELR", "SELC") rather than a text.
  bool chosen() const;
  // A stored value as the owner reads it: an option's label in place of its value (ticked boxes
  // arrive joined by ", "); anything else as it is.
  std::string Shown(const std::string& stored) const;
  // The browser's check of a text field (checkType "1" to "5"): a value it asks for is missing when
  // it holds only blanks, malformed when it is not Chinese, digits, English letters or an address as
  // the check says. Option fields carry no check.
  Fault Check(std::string_view value) const;

  std::string id;       // OnlineOrdId
  std::string label;    // OnlineOrdName
  std::string type;     // OnlineOrdType
  std::string value;    // OnlineOrdVal: the default text, or the options
  std::string width;    // OrdLength: of the control
  std::string check;    // checkType
  std::string message;  // errInfo
};

}  // namespace zefra
