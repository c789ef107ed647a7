#pragma once

#include <boost/json/array.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nerix {

// Whom a rule applies to. A missing or empty list matches anything.
struct LimitFilters {
  std::optional<std::vector<std::string>> traits;
  std::optional<std::vector<std::string>> guildFeatures;

  // The number of listed traits and guild features; more specific rules have more.
  std::size_t specificity() const {
    return (traits ? traits->size() : 0) + (guildFeatures ? guildFeatures->size() : 0);
  }
  bool operator==(const LimitFilters&) const = default;
};

struct LimitRule {
  std::string id;
  std::optional<LimitFilters> filters;
  // Limit key to value. Values are kept as sent; resolution skips those that are negative or not
  // finite.
  std::map<std::string, double, std::less<>> limits;

  bool operator==(const LimitRule&) const = default;
};

// An instance's limit configuration in the client's form.
struct LimitConfig {
  std::int64_t version = 1;
  boost::json::array traitDefinitions;  // carried, not used for resolution
  std::vector<LimitRule> rules;

  bool operator==(const LimitConfig&) const = default;
};

}  // namespace nerix
