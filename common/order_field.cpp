/*
 * Parses an order-form field's row, its option list and stored values, and checks a posted text
 * value against the field's checkType. FromRow copies the row's columns into the members. Shown
 * and Check then read type, value and check from those members. Shown uses Choices to turn stored
 * option values into labels.
 */
#include "common/order_field.h"

#include <algorithm>

#include "host/data/recordset.h"
#include "host/text.h"

namespace zefra {
namespace {

// Only the six ASCII whitespace bytes match, so bytes of multi-byte UTF-8 text never count as
// blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Each NextCodePoint call moves pos on. Any code point outside 0x4E00–0x9FA5 fails the value, and
// an empty value passes.
bool AllChinese(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const char32_t cp = text::NextCodePoint(value, pos);
    if (cp < 0x4E00 || cp > 0x9FA5) return false;
  }
  return true;
}

// Only ASCII letters pass; digits, blanks and non-ASCII bytes fail.
bool AllEnglish(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Something, "@", something, ".", something; no blanks and no second "@".
bool IsAddress(std::string_view value) {
  if (std::any_of(value.begin(), value.end(), IsBlank)) return false;
  const std::size_t at = value.find('@');
  if (at == 0 || at == std::string_view::npos || value.find('@', at + 1) != std::string_view::npos) return false;
  const std::size_t dot = value.rfind('.');
  return dot != std::string_view::npos && dot > at + 1 && dot + 1 < value.size();
}

}  // namespace

OrderField OrderField::FromRow(const host::Recordset& row) {
  // The brace order must follow the member order id, label, type, value, width, check, message.
  return {row.Field("OnlineOrdId").toText(), row.Field("OnlineOrdName").toText(), row.Field("OnlineOrdType").toText(),
          row.Field("OnlineOrdVal").toText(), row.Field("OrdLength").toText(),    row.Field("checkType").toText(),
          row.Field("errInfo").toText()};
}

std::vector<OrderField::Choice> OrderField::Choices(const std::string& list) {
  std::vector<Choice> choices;
  // "1~Yes" on its own has no "$" and yields no choices; "1~Yes$2" gives {1, Yes} and {2, ""}.
  if (list.find('$') == std::string::npos || list.find('~') == std::string::npos) return choices;
  for (const std::string_view item : text::SplitAt(list, '$')) {
    const std::size_t tilde = item.find('~');
    choices.push_back(tilde == std::string_view::npos
                          ? Choice{std::string(item), ""}
                          : Choice{std::string(item.substr(0, tilde)), std::string(item.substr(tilde + 1))});
  }
  return choices;
}

bool OrderField::chosen() const { return type == "SELS" || type == "SELR" || type == "SELC"; }

std::string OrderField::Shown(const std::string& stored) const {
  if (!chosen() || stored.empty()) return stored;
  const std::vector<Choice> choices = Choices(value);
  auto labelOf = [&](std::string_view picked) {
    const auto found =
        std::find_if(choices.begin(), choices.end(), [&](const Choice& choice) { return choice.value == picked; });
    return found == choices.end() || found->label.empty() ? std::string(picked) : found->label;
  };
  // SELS and SELR hold a single value.
  if (type != "SELC") return labelOf(stored);
  std::string shown;
  std::string_view rest = stored;
  // "a, b" with choices a~Apple and b~ gives "Apple、b"; a value without ", " runs the loop once.
  while (true) {
    const std::size_t comma = rest.find(", ");
    if (!shown.empty()) shown += "、";
    shown += labelOf(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 2);
  }
  return shown;
}

OrderField::Fault OrderField::Check(std::string_view posted) const {
  if (type != "TEXT" && type != "TXTA") return Fault::kNone;
  if (check != "1" && check != "2" && check != "3" && check != "4" && check != "5") return Fault::kNone;
  // An empty value also passes all_of, so it counts as missing.
  if (std::all_of(posted.begin(), posted.end(), IsBlank)) return Fault::kMissing;
  bool fits = true;
  if (check == "2") fits = AllChinese(posted);
  if (check == "3") fits = text::IsDigits(posted);
  if (check == "4") fits = AllEnglish(posted);
  if (check == "5") fits = IsAddress(posted);
  // Check "1" only asks for a value that is not blank.
  return fits ? Fault::kNone : Fault::kMalformed;
}

}  // namespace zefra
