/*
 * Converts Variant values and dates. A Date is a serial day count from 1899-12-30 with the time as
 * a fraction, reached from seconds since 1970 through kEpochSerialDays; calendar parts come from
 * day-count algorithms counting from March. Text is read into numbers and dates by hand-written
 * scanners that check the whole shape before converting, and dates are written with hand-padded
 * digits. Each Variant conversion switches on the stored type and throws TypeMismatch where text
 * cannot be read as asked.
 */
#include "host/core/variant.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "host/core/dispatch.h"
#include "host/core/error.h"

namespace zefra {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1899-12-30 (serial 0) to 1970-01-01.
constexpr std::int64_t kEpochSerialDays = 25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so that February 29 falls last; January and February belong to
  // the year before. Trace 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, giving 584388
  // + 135080 - 719468 = 0.
  y -= m <= 2;
  // Floor division, so negative years land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Shifts the count so day zero is 0000-03-01, the start of the March-based cycle.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February are moved back into the following calendar year.
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string FormatDouble(double d) {
  // Whole numbers below 1e15 in magnitude print without exponent or point: 3.0 gives "3", while
  // 1e20 goes through %.15g.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
    return std::to_string(static_cast<std::int64_t>(d));
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Parses up to three numbers separated by `sep`; returns how many were read.
int ReadNumberGroup(std::string_view& s, char sep, int out[3]) {
  int count = 0;
  while (count < 3) {
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A run of more than four digits ends the group, so a five-digit year makes the date
    // unreadable.
    if (i == 0 || i > 4) break;
    std::from_chars(s.data(), s.data() + i, out[count]);
    ++count;
    s.remove_prefix(i);
    // Stops after the third number even when a separator follows, leaving the rest in s for the
    // caller.
    if (s.empty() || s.front() != sep || count == 3) break;
    s.remove_prefix(1);
  }
  return count;
}

}  // namespace

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  // Months and days out of range roll over, as the host's DateSerial did.
  std::int64_t y = year + (month - 1 >= 0 ? (month - 1) / 12 : (month - 12) / 12);
  int m = ((month - 1) % 12 + 12) % 12 + 1;
  // Out-of-range days just add days: day 0 is the last day of the previous month, January 32 is
  // February 1.
  std::int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), 1) + (day - 1);
  std::int64_t secs = days * kSecondsPerDay + hour * 3600LL + minute * 60LL + second;
  return FromSecondsSinceEpoch(secs);
}

Date Date::Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  // Uses the process's local time zone; localtime_r writes into the caller's struct rather than
  // shared storage.
  localtime_r(&t, &local);
  return FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec);
}

std::int64_t Date::secondsSinceEpoch() const {
  // Rounds to the nearest whole second: serial 25569.5 gives 2209204800 - 2209161600 = 43200, noon
  // on 1970-01-01.
  return static_cast<std::int64_t>(std::llround(serial * kSecondsPerDay)) - kEpochSerialDays * kSecondsPerDay;
}

Date Date::FromSecondsSinceEpoch(std::int64_t seconds) {
  return Date{static_cast<double>(seconds + kEpochSerialDays * kSecondsPerDay) / kSecondsPerDay};
}

Date::Parts Date::parts() const {
  std::int64_t secs = secondsSinceEpoch();
  // Floor division keeps the remainder in 0..86399 before 1970: -1 second gives day -1 and rest
  // 86399, 23:59:59 on 1969-12-31.
  std::int64_t days = secs >= 0 ? secs / kSecondsPerDay : (secs - kSecondsPerDay + 1) / kSecondsPerDay;
  std::int64_t rest = secs - days * kSecondsPerDay;
  Parts p{};
  CivilFromDays(days, p.year, p.month, p.day);
  p.hour = static_cast<int>(rest / 3600);
  p.minute = static_cast<int>(rest / 60 % 60);
  p.second = static_cast<int>(rest % 60);
  return p;
}

namespace {

// `value` in decimal, zero-padded to `width` characters as printf's "%0<width>d" (the sign counts).
// Dates are written on every page and every row a generation records: no format string is parsed for them.
void AppendPadded(std::string& out, int value, int width = 0) {
  char digits[16];
  // Widened to long long so negating the smallest int cannot overflow.
  const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  if (value < 0) {
    out += '-';
    // The sign uses one place of the width: -5 at width 3 gives "-05".
    --width;
  }
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
  out.append(digits, end);
}

}  // namespace

std::string FormatDateIso(Date d) {
  const auto p = d.parts();
  std::string out;
  AppendPadded(out, p.year, 4);
  out += '-';
  AppendPadded(out, p.month, 2);
  out += '-';
  AppendPadded(out, p.day, 2);
  out += ' ';
  AppendPadded(out, p.hour, 2);
  out += ':';
  AppendPadded(out, p.minute, 2);
  out += ':';
  AppendPadded(out, p.second, 2);
  return out;
}

std::string FormatDateHost(Date d) {
  const auto p = d.parts();
  // A serial whose whole part is 0 holds only a time: 0.75 prints as "18:00:00". Serial 0 has
  // neither, so it prints the date 1899-12-30.
  const bool hasDate = std::floor(d.serial) != 0;
  const bool hasTime = p.hour || p.minute || p.second;
  std::string out;
  if (hasDate || !hasTime) {
    AppendPadded(out, p.year);
    out += '-';
    AppendPadded(out, p.month);
    out += '-';
    AppendPadded(out, p.day);
  }
  if (hasTime) {
    if (hasDate) out += ' ';
    // Hours are unpadded here and date parts likewise: 9:05 a.m. on 1 March 2024 gives "2024-3-1
    // 9:05:00".
    AppendPadded(out, p.hour);
    out += ':';
    AppendPadded(out, p.minute, 2);
    out += ':';
    AppendPadded(out, p.second, 2);
  }
  return out;
}

std::optional<Date> ParseDate(std::string_view text) {
  std::string trimmed = Trim(text);
  std::string_view s = trimmed;
  if (s.empty()) return std::nullopt;
  int ymd[3] = {0, 0, 0};
  int hms[3] = {0, 0, 0};
  bool hasDate = false;
  std::string_view probe = s;
  char sep = 0;
  // The first '-' or '/' before any ':' or space marks a date; "12:30" goes straight to the time
  // path.
  for (char c : s) {
    if (c == '-' || c == '/') { sep = c; break; }
    if (c == ':' || c == ' ') break;
  }
  if (sep) {
    // Reads from probe so s keeps its place if the date is rejected. The year is unchecked, and
    // day 31 is allowed in any month: 2023-02-31 rolls over to March 3.
    if (ReadNumberGroup(probe, sep, ymd) != 3) return std::nullopt;
    if (ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31) return std::nullopt;
    hasDate = true;
    s = probe;
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  }
  if (!s.empty()) {
    // Hours and minutes are required, seconds optional; "10" alone or a trailing "PM" makes the
    // text unreadable.
    int n = ReadNumberGroup(s, ':', hms);
    if (n < 2) return std::nullopt;
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    if (!s.empty()) return std::nullopt;
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return std::nullopt;
  } else if (!hasDate) {
    return std::nullopt;
  }
  if (!hasDate) {
    // Time-only text gives a serial below 1, on day zero: "06:00" becomes 0.25.
    return Date{(hms[0] * 3600 + hms[1] * 60 + hms[2]) / static_cast<double>(kSecondsPerDay)};
  }
  return Date::FromParts(ymd[0], ymd[1], ymd[2], hms[0], hms[1], hms[2]);
}

std::optional<double> ParseNumber(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlankChar(text[b])) ++b;
  while (e > b && IsBlankChar(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  // Blanks may follow the sign: "- 5" reads as -5.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  }
  // from_chars takes neither a leading '+' nor a bare leading '.', so check the shape first.
  std::size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // At least one digit on either side of the point is required, so "." and "e5" are rejected.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string buf;
  if (s.front() == '.') buf = "0";
  buf.append(s);
  double value = 0;
  auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
  if (ec != std::errc() || ptr != buf.data() + buf.size()) return std::nullopt;
  // The sign is applied after parsing because from_chars saw only the unsigned text; "-0" gives
  // negative zero.
  return negative ? -value : value;
}

Variant Variant::Null() { return Variant(NullTag{}); }

// Relies on the variant's alternatives being in the same order as Type's enumerators.
Variant::Type Variant::type() const { return static_cast<Type>(value_.index()); }

bool Variant::isBlank() const {
  switch (type()) {
    case Type::Empty:
    case Type::Null: return true;
    case Type::Text: return text().empty();
    default: return false;
  }
}

std::string Variant::toText() const {
  switch (type()) {
    case Type::Empty:
    case Type::Null: return {};
    case Type::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case Type::Integer: return std::to_string(std::get<std::int64_t>(value_));
    case Type::Double: return FormatDouble(std::get<double>(value_));
    case Type::Date: return FormatDateHost(std::get<Date>(value_));
    case Type::Text: return text();
    case Type::Object: {
      // The host gave an object's default property; ours are named in their class.
      auto o = std::get<ObjectPtr>(value_);
      return o ? o->defaultText() : std::string();
    }
  }
  return {};
}

double Variant::toDouble() const {
  switch (type()) {
    case Type::Empty:
    case Type::Null: return 0;
    // True converts to -1 and False to 0.
    case Type::Boolean: return std::get<bool>(value_) ? -1 : 0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(value_));
    case Type::Double: return std::get<double>(value_);
    case Type::Date: return std::get<Date>(value_).serial;
    case Type::Text: {
      if (auto n = ParseNumber(text())) return *n;
      throw TypeMismatch("'" + text() + "' is not a number");
    }
    // An object converts through its default text, so text that is not a number throws
    // TypeMismatch.
    case Type::Object: return Variant(toText()).toDouble();
  }
  return 0;
}

std::int64_t Variant::toInteger() const {
  if (type() == Type::Integer) return std::get<std::int64_t>(value_);
  double d = toDouble();
  // 9.2e18 stays under the int64 limit of about 9.22e18, so the cast cannot overflow. Halves round
  // to even: 2.5 gives 2, 3.5 gives 4.
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw TypeMismatch("number out of range");
  return static_cast<std::int64_t>(std::nearbyint(d));  // default rounding mode: half to even
}

bool Variant::toBool() const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(value_);
    case Type::Text:
      // "true" and "false" in any case, empty text as false; other text must be numeric, so "yes"
      // throws TypeMismatch.
      if (EqualsNoCase(text(), "true")) return true;
      if (EqualsNoCase(text(), "false") || text().empty()) return false;
      return toDouble() != 0;
    default: return toDouble() != 0;
  }
}

Date Variant::toDate() const {
  switch (type()) {
    case Type::Date: return std::get<Date>(value_);
    case Type::Text: {
      // Date text is tried first, then a plain number taken as a serial: "45000" becomes serial
      // 45000.
      if (auto d = ParseDate(text())) return *d;
      if (auto n = ParseNumber(text())) return Date{*n};
      throw TypeMismatch("'" + text() + "' is not a date");
    }
    default: return Date{toDouble()};
  }
}

ObjectPtr Variant::toObject() const {
  if (type() != Type::Object) return nullptr;
  return std::get<ObjectPtr>(value_);
}

bool Variant::looseEquals(const Variant& other) const {
  const Type a = type(), b = other.type();
  // Null equals nothing, not even another Null.
  if (a == Type::Null || b == Type::Null) return false;
  // Objects compare by pointer; a non-object side gives null here.
  if (a == Type::Object || b == Type::Object) return toObject() == other.toObject();
  if (a == Type::Text && b == Type::Text) return text() == other.text();
  // Empty equals text only when the text is empty.
  if (a == Type::Empty && b == Type::Text) return other.text().empty();
  if (b == Type::Empty && a == Type::Text) return text().empty();
  if (a == Type::Text || b == Type::Text) {
    const Variant& t = a == Type::Text ? *this : other;
    const Variant& n = a == Type::Text ? other : *this;
    auto parsed = ParseNumber(t.text());
    // Text that is not a number simply compares unequal rather than throwing: "abc" against 0 is
    // false, " 1.0 " against 1 is true.
    return parsed && *parsed == n.toDouble();
  }
  // Every remaining pair compares as numbers: Empty equals 0, True equals -1.
  return toDouble() == other.toDouble();
}

bool IsNumeric(const Variant& v) {
  switch (v.type()) {
    case Variant::Type::Integer:
    case Variant::Type::Double:
    case Variant::Type::Boolean:
    // Empty counts as numeric because it converts to 0; Null, Date and Object do not.
    case Variant::Type::Empty: return true;
    case Variant::Type::Text: return ParseNumber(v.text()).has_value();
    default: return false;
  }
}

}  // namespace zefra
