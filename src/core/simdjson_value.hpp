#pragma once

#include <simdjson.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace nuvra {

// A value read by simdjson as the general reader makes it: non-negative
// integers unsigned, members in their order, a repeated key keeping its first
// place and its last value; for either kind of JSON value (members sorted, or
// in their order). Callers bound the depth when they parse.
template <class Json = nlohmann::json>
Json simdjson_to_json(simdjson::dom::element e) {
  using json = Json;
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::ARRAY: {
      json out = json::array();
      auto& items = out.template get_ref<typename json::array_t&>();
      simdjson::dom::array arr = e.get_array().value_unsafe();
      items.reserve(arr.size());
      for (simdjson::dom::element child : arr) items.push_back(simdjson_to_json<Json>(child));
      return out;
    }
    case T::OBJECT: {
      json out = json::object();
      auto& members = out.template get_ref<typename json::object_t&>();
      simdjson::dom::object obj = e.get_object().value_unsafe();
      for (auto field : obj) {
        auto [slot, inserted] = members.emplace(std::string(field.key), simdjson_to_json<Json>(field.value));
        if (!inserted) slot->second = simdjson_to_json<Json>(field.value);
      }
      return out;
    }
    case T::STRING: return json(std::string(e.get_string().value_unsafe()));
    case T::INT64: {
      const int64_t v = e.get_int64().value_unsafe();
      if (v >= 0) return json(static_cast<uint64_t>(v));
      return json(v);
    }
    case T::UINT64: return json(e.get_uint64().value_unsafe());
    case T::DOUBLE: return json(e.get_double().value_unsafe());
    case T::BOOL: return json(e.get_bool().value_unsafe());
    case T::NULL_VALUE: return json(nullptr);
  }
  return json(nullptr);
}

}  // namespace nuvra
