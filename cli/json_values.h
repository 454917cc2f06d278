#pragma once
#include <nlohmann/json.hpp>

#include "host/core/variant.h"
#include "host/host_objects.h"

namespace zefra::cli {

// Text as strings, numbers as numbers, dates as "YYYY-MM-DD HH:MM:SS",
// empty as "", null as null; an object as {"object": "<class>"}.
nlohmann::ordered_json ToJson(const Variant& value);
Variant FromJson(const nlohmann::ordered_json& value);

// {"body", "redirect", "ended", "cookies"}
nlohmann::ordered_json ResponseToJson(const host::Response& response);
nlohmann::ordered_json ValuesToJson(const host::ValueStore& store);

}  // namespace zefra::cli
