#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <functional>
#include <string>
#include <utility>

#include "lib/JsonConversions.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

// One saved property of a persisted store: how to write its current value and how to take a
// saved value back. `restore` throws when the saved value has the wrong shape; the property then
// keeps its default.
struct PersistedProperty {
  std::string name;
  std::function<boost::json::value()> save;
  std::function<void(const boost::json::value&)> restore;
};

// A plain property, saved as its JSON value.
template <typename T>
PersistedProperty persistValue(std::string name, T& field) {
  return {std::move(name), [&field] { return boost::json::value_from(field); },
          [&field](const boost::json::value& saved) { field = boost::json::value_to<T>(saved); }};
}

// A map, saved as an array of [key, value] pairs.
template <typename Map>
PersistedProperty persistMap(std::string name, Map& field) {
  using Key = typename Map::key_type;
  using Mapped = typename Map::mapped_type;
  return {std::move(name),
          [&field] {
            boost::json::array pairs;
            pairs.reserve(field.size());
            for (const auto& [key, value] : field) {
              pairs.push_back(
                  boost::json::array{boost::json::value_from(key), boost::json::value_from(value)});
            }
            return boost::json::value(std::move(pairs));
          },
          [&field](const boost::json::value& saved) {
            Map restored;
            for (const auto& entry : saved.as_array()) {
              const auto& pair = entry.as_array();
              if (pair.size() != 2) throw JsonTypeError("a map entry must be a [key, value] pair");
              restored.insert_or_assign(boost::json::value_to<Key>(pair[0]),
                                        boost::json::value_to<Mapped>(pair[1]));
            }
            field = std::move(restored);
          }};
}

// A set, saved as an array of its members.
template <typename Set>
PersistedProperty persistSet(std::string name, Set& field) {
  using Member = typename Set::value_type;
  return {std::move(name),
          [&field] {
            boost::json::array members;
            members.reserve(field.size());
            for (const auto& member : field) members.push_back(boost::json::value_from(member));
            return boost::json::value(std::move(members));
          },
          [&field](const boost::json::value& saved) {
            Set restored;
            for (const auto& member : saved.as_array()) {
              restored.insert(boost::json::value_to<Member>(member));
            }
            field = std::move(restored);
          }};
}

}  // namespace nerix
