/*
 * Converts between script `Variant` values and JSON for the command line. `ToJson` gives each
 * variant type a JSON form, while `FromJson` accepts only scalars and raises `Error` for anything
 * else. `ResponseToJson` and `ValuesToJson` build on these to render a response and a value store.
 */
#include "cli/json_values.h"

#include "cli/usage_error.h"
#include "host/core/dispatch.h"
#include "host/core/error.h"

namespace zefra::cli {

nlohmann::ordered_json ToJson(const Variant& value) {
  switch (value.type()) {
    // Empty and Null stay apart: Empty becomes an empty string, and Null becomes JSON null.
    case Variant::Type::Empty: return "";
    case Variant::Type::Null: return nullptr;
    case Variant::Type::Boolean: return value.toBool();
    case Variant::Type::Integer: return value.toInteger();
    case Variant::Type::Double: return value.toDouble();
    case Variant::Type::Date: return FormatDateIso(value.toDate());
    case Variant::Type::Text: return value.text();
    case Variant::Type::Object: {
      auto object = value.toObject();
      // An object appears only as {"object": class name}, or as "Nothing" when the reference is
      // null.
      return nlohmann::ordered_json{{"object", object ? object->dispatchTable().className() : "Nothing"}};
    }
  }
  // This is reached only for a type value outside the listed cases.
  return nullptr;
}

Variant FromJson(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return Variant::Null();
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
    // Signed and unsigned JSON integers both become `long long`.
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<long long>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    case nlohmann::ordered_json::value_t::string: return value.get<std::string>();
    default:
      throw Error("a value must be text, a number, a boolean or null, not " +
                  Excerpt(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
  }
}

nlohmann::ordered_json ResponseToJson(const host::Response& response) {
  nlohmann::ordered_json cookies = nlohmann::ordered_json::object();
  // Only each cookie's value is kept.
  for (const auto& [name, cookie] : response.cookies()) cookies[name] = cookie.value;
  return {
      {"body", response.body()},
      {"redirect", response.redirect() ? nlohmann::ordered_json(*response.redirect()) : nlohmann::ordered_json(nullptr)},
      {"ended", response.ended()},
      {"cookies", cookies},
  };
}

nlohmann::ordered_json ValuesToJson(const host::ValueStore& store) {
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  // `ordered_json` keeps the order in which `Contents` yields the names.
  for (const auto& [name, value] : store.Contents()) values[name] = ToJson(value);
  return values;
}

}  // namespace zefra::cli
