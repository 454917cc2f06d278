#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/text.h"  // Trim, EqualsNoCase: the values layer compares as the host did

namespace zefra {

class Dispatchable;
using ObjectPtr = std::shared_ptr<Dispatchable>;

// A point in time as the script host keeps it: days since 1899-12-30, the
// fraction being the time of day. Local time; no zone is attached.
struct Date {
  double serial = 0;
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  static Date Now();
  struct Parts {
    int year, month, day, hour, minute, second;
  };
  Parts parts() const;
  // Whole seconds since 1970-01-01 00:00:00 of the same clock.
  std::int64_t secondsSinceEpoch() const;
  static Date FromSecondsSinceEpoch(std::int64_t seconds);
  auto operator<=>(const Date&) const = default;
};

// "2003-05-10 11:11:11"
std::string FormatDateIso(Date d);
// The host's own text form: "2003-5-10 11:11:11", the date alone at midnight.
std::string FormatDateHost(Date d);
// Accepts "YYYY-M-D", "YYYY/M/D", either followed by "H:M[:S]"; also a bare time.
std::optional<Date> ParseDate(std::string_view text);
// The script host's IsNumeric on text: blanks around, a sign, a decimal point, an exponent.
std::optional<double> ParseNumber(std::string_view text);

// The script host's variant: every property, argument and result of a component.
// A value like std::string: copies are independent, except that an object
// variant shares its object (ObjectPtr). Not synchronized: a variant that two
// threads can reach needs the lock of whatever holds it (ValueStore has one).
class Variant {
 public:
  enum class Type { Empty, Null, Boolean, Integer, Double, Date, Text, Object };

  Variant() = default;
  Variant(bool b) : value_(b) {}
  Variant(int i) : value_(static_cast<std::int64_t>(i)) {}
  Variant(long i) : value_(static_cast<std::int64_t>(i)) {}
  Variant(long long i) : value_(static_cast<std::int64_t>(i)) {}
  Variant(double d) : value_(d) {}
  Variant(Date d) : value_(d) {}
  Variant(std::string s) : value_(std::move(s)) {}
  Variant(std::string_view s) : value_(std::string(s)) {}
  Variant(const char* s) : value_(std::string(s)) {}
  Variant(ObjectPtr o) : value_(std::move(o)) {}
  static Variant Null();

  Type type() const;
  bool isEmpty() const { return type() == Type::Empty; }
  bool isNull() const { return type() == Type::Null; }
  bool isText() const { return type() == Type::Text; }
  bool isObject() const { return type() == Type::Object; }
  bool isNumber() const { return type() == Type::Integer || type() == Type::Double; }
  // Empty, null, "" all count as blank; used wherever the host compared with "".
  bool isBlank() const;

  // Loose conversions of the script host. Empty and null give "", 0, false.
  std::string toText() const;
  std::int64_t toInteger() const;  // rounds half to even; throws TypeMismatch on non-numeric text
  double toDouble() const;         // throws TypeMismatch on non-numeric text
  bool toBool() const;
  Date toDate() const;             // throws TypeMismatch on text that is no date
  ObjectPtr toObject() const;      // null pointer when not an object

  // Reference to the stored text; only valid when isText().
  const std::string& text() const { return std::get<std::string>(value_); }

  // Equality as the host's "=" on two variants: empty equals "" and 0,
  // numbers compare by value, text compares exactly.
  bool looseEquals(const Variant& other) const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  explicit Variant(NullTag n) : value_(n) {}
  std::variant<std::monostate, NullTag, bool, std::int64_t, double, Date, std::string, ObjectPtr> value_;
};

bool IsNumeric(const Variant& v);

}  // namespace zefra
