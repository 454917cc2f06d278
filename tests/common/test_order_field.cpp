/*
 * Tests OrderField, an order-form field with a type code, a check code and an option list. Check
 * sorts a submitted value into fine, missing or malformed. Shown turns a stored value into option
 * labels. Choices splits the list, with $ between options and ~ between a value and its label.
 */
#include <gtest/gtest.h>

#include "common/order_field.h"

using zefra::OrderField;

// The same rule as the site's validator script: a checked text field needs a value of its kind.
TEST(OrderField, ChecksATextFieldAsTheBrowserDoes) {
  using Fault = OrderField::Fault;
  // Check codes 1 to 5 are tried here. 1 needs non-blank text, and whitespace alone counts as
  // missing. 2 takes 张三 but not a space or Latin letters, and empty under 2 is missing, not
  // malformed. 3 takes ASCII digits only, so full-width digits fail. 4 takes letters only, and 5
  // takes an email. Other codes and option types skip the check.
  struct Case {
    const char* type;
    const char* check;
    const char* value;
    Fault fault;
  } cases[] = {
      {"TEXT", "", "", Fault::kNone},
      {"TEXT", "9", "", Fault::kNone},
      {"SELS", "1", "", Fault::kNone},  // options carry no check
      {"TEXT", "1", "", Fault::kMissing},
      {"TXTA", "1", " \r\n\t", Fault::kMissing},
      {"TEXT", "1", " x ", Fault::kNone},
      {"TEXT", "2", "", Fault::kMissing},
      {"TEXT", "2", "张三", Fault::kNone},
      {"TEXT", "2", "张 三", Fault::kMalformed},
      {"TEXT", "2", "Zhang", Fault::kMalformed},
      {"TEXT", "3", "0571", Fault::kNone},
      {"TEXT", "3", "0571-1234567", Fault::kMalformed},
      {"TEXT", "3", "１２", Fault::kMalformed},
      {"TEXT", "4", "Zhang", Fault::kNone},
      {"TEXT", "4", "Zhang3", Fault::kMalformed},
      {"TEXT", "5", "a@b.cn", Fault::kNone},
      {"TEXT", "5", "a.b@c.d.cn", Fault::kNone},
      {"TEXT", "5", "a@b", Fault::kMalformed},
      {"TEXT", "5", "@b.cn", Fault::kMalformed},
      {"TEXT", "5", "a@.cn", Fault::kMalformed},
      {"TEXT", "5", "a@b.", Fault::kMalformed},
      {"TEXT", "5", "a@b@c.cn", Fault::kMalformed},
      {"TEXT", "5", "a b@c.cn", Fault::kMalformed},
  };
  for (const Case& c : cases) {
    OrderField field;
    field.type = c.type;
    field.check = c.check;
    EXPECT_EQ(field.Check(c.value), c.fault) << c.type << " " << c.check << " \"" << c.value << "\"";
  }
}

TEST(OrderField, ShowsAnOptionByItsName) {
  struct Case {
    const char* type;
    const char* stored;
    const char* shown;
  } cases[] = {
      {"SELS", "3", "传感器"},
      {"SELR", "1", "工业控制器"},
      {"SELS", "9", "9"},  // no longer an option: the value as it is
      {"SELS", "", ""},
      {"SELC", "1, 3", "工业控制器、传感器"},
      {"SELS", "1, 3", "1, 3"},  // one choice only: not split
      {"TEXT", "3", "3"},
  };
  // SELC splits the stored value on ", " and joins the labels with 、. SELS and SELR look up the
  // whole value. An unknown value or a non-option type shows as stored.
  for (const Case& c : cases) {
    OrderField field;
    field.type = c.type;
    field.value = "1~工业控制器$2~智能仪表$3~传感器";
    EXPECT_EQ(field.Shown(c.stored), c.shown) << c.type << " " << c.stored;
  }
  // Text with neither separator gives no choices, yet inside a list, "b" without ~ becomes a
  // choice with an empty label.
  EXPECT_TRUE(OrderField::Choices("no options").empty());
  const auto choices = OrderField::Choices("a~甲$b");
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[1].value, "b");
  EXPECT_EQ(choices[1].label, "");
}
