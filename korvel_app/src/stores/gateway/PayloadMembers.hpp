#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <string_view>

namespace nerix {

// The list a gateway payload holds under `key`; empty when it is missing or not a list.
inline const boost::json::array& listOrEmpty(const boost::json::object& payload,
                                             std::string_view key) {
  static const boost::json::array empty;
  const auto* member = payload.if_contains(key);
  return member && member->is_array() ? member->get_array() : empty;
}

// Whether a gateway payload holds `true` under `key`.
inline bool isTrue(const boost::json::object& payload, std::string_view key) {
  const auto* member = payload.if_contains(key);
  return member && member->is_bool() && member->get_bool();
}

}  // namespace nerix
