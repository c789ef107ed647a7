/*
 * Reads an instance's limit configuration JSON into LimitConfig and writes it back. processLimits
 * picks the wire form. Version 2 with a defaultsHash lays each rule's "overrides" over the base
 * value of every key in LIMIT_KEYS and returns the hash. Any other input reads each rule's
 * "limits" over an empty map. Malformed parts are dropped, not guessed. limitConfigToJson always
 * writes the "limits" form with no defaultsHash, so saved output reads back through
 * readLimitConfig.
 */
#include "limits/LimitConfigJson.hpp"

#include <boost/json/object.hpp>
#include <cmath>
#include <limits>

#include "limits/LimitKeys.hpp"

namespace nerix {
namespace {

namespace json = boost::json;

using LimitValues = std::map<std::string, double, std::less<>>;

// Accepts every JSON number kind as a double; integers above 2^53 lose precision.
std::optional<double> numberOf(const json::value& value) {
  if (!value.is_number()) return std::nullopt;
  return value.to_number<double>();
}

// An integral version number; a version of another type counts as version 1.
std::int64_t versionOf(const json::object& object) {
  // Examples: an int64 of 2 gives 2, and 2.0 also gives 2. A value of 2.5, "2" or a whole number
  // beyond the int32 range gives 1.
  const auto* version = object.if_contains("version");
  if (version == nullptr) return 1;
  if (const auto* integer = version->if_int64()) return *integer;
  if (const auto number = numberOf(*version);
      number && std::floor(*number) == *number &&
      std::abs(*number) <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::int64_t>(*number);
  }
  return 1;
}

const json::array* arrayMember(const json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  return member ? member->if_array() : nullptr;
}

// nullopt with `ok` false when the list is there but is not a list of strings.
std::optional<std::vector<std::string>> readStringList(const json::object& filters,
                                                       std::string_view key, bool& ok) {
  // A missing or null list gives nullopt with `ok` untouched, so it matches anything. ["a", 1]
  // sets `ok` false.
  const auto* member = filters.if_contains(key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  const auto* list = member->if_array();
  if (list == nullptr) {
    ok = false;
    return std::nullopt;
  }
  std::vector<std::string> strings;
  strings.reserve(list->size());
  for (const auto& entry : *list) {
    const auto* text = entry.if_string();
    if (text == nullptr) {
      ok = false;
      return std::nullopt;
    }
    strings.emplace_back(*text);
  }
  return strings;
}

// Filters that can't be read drop their rule: guessing would let it apply more widely than the
// instance meant.
std::optional<std::optional<LimitFilters>> readFilters(const json::object& rule) {
  const auto* member = rule.if_contains("filters");
  // The outer optional means the filters are readable, and the inner one means filters are
  // present. So no filters gives an engaged, empty result, and unreadable filters give nullopt.
  if (member == nullptr || member->is_null()) return std::optional<LimitFilters>();
  const auto* filters = member->if_object();
  if (filters == nullptr) return std::nullopt;
  bool ok = true;
  // Both lists share `ok`, so a fault in either drops the rule. A braced initializer evaluates
  // them left to right.
  LimitFilters result{readStringList(*filters, "traits", ok),
                      readStringList(*filters, "guildFeatures", ok)};
  if (!ok) return std::nullopt;
  return std::optional<LimitFilters>(std::move(result));
}

// Lays the numeric members of `member` (an object of limit values) over `values`.
void overlayValues(LimitValues& values, const json::value* member) {
  const auto* object = member ? member->if_object() : nullptr;
  if (object == nullptr) return;
  for (const auto& [key, value] : *object) {
    // Later values replace base values, and non-numbers are skipped so that the earlier value
    // stays. Keys not in LIMIT_KEYS are kept too.
    if (const auto number = numberOf(value)) values.insert_or_assign(std::string(key), *number);
  }
}

LimitValues baseValues() {
  LimitValues values;
  for (const auto& definition : LIMIT_KEYS) {
    values.emplace(std::string(definition.key), definition.baseValue);
  }
  return values;
}

// One rule; `valuesMember` names where its values are ("limits", or "overrides" of wire
// version 2) and `start` is what they are laid over.
std::optional<LimitRule> readRule(const json::value& value, std::string_view valuesMember,
                                  LimitValues start) {
  // `start` arrives by value, so each rule gets its own copy of the base.
  const auto* rule = value.if_object();
  if (rule == nullptr) return std::nullopt;
  auto filters = readFilters(*rule);
  if (!filters) return std::nullopt;
  const auto* id = rule->if_contains("id");
  overlayValues(start, rule->if_contains(valuesMember));
  // A missing or non-string id becomes an empty string. A rule with no values is still kept.
  return LimitRule{id && id->is_string() ? std::string(id->get_string()) : std::string(),
                   std::move(*filters), std::move(start)};
}

LimitConfig readConfig(const json::value& value, std::string_view valuesMember,
                       const LimitValues& start) {
  LimitConfig config;
  const auto* object = value.if_object();
  // Non-object input gives the default: version 1 and no rules.
  if (object == nullptr) return config;
  config.version = versionOf(*object);
  if (const auto* definitions = arrayMember(*object, "traitDefinitions")) {
    config.traitDefinitions = *definitions;
  }
  if (const auto* rules = arrayMember(*object, "rules")) {
    for (const auto& entry : *rules) {
      if (auto rule = readRule(entry, valuesMember, start))
        config.rules.push_back(std::move(*rule));
    }
  }
  return config;
}

bool isWireVersion2(const json::value& value) {
  const auto* object = value.if_object();
  // Both conditions are needed. {"version": 2} alone is read in the first form, while "version":
  // 2.0 with a defaultsHash counts.
  if (object == nullptr || !object->contains("defaultsHash")) return false;
  const auto* version = object->if_contains("version");
  const auto number = version ? numberOf(*version) : std::nullopt;
  return number && *number == 2;
}

json::array stringsToJson(const std::vector<std::string>& strings) {
  json::array array;
  for (const auto& text : strings) array.emplace_back(text);
  return array;
}

// Whole numbers are written as integers so that saved values read back exactly as sent.
json::value numberToJson(double number) {
  constexpr double LARGEST_EXACT = 9007199254740992.0;  // 2^53
  // Example: 3.0 is written as 3 and 2.5 stays a double. Whole numbers beyond 2^53 stay doubles,
  // because the cast would not be exact.
  if (std::abs(number) <= LARGEST_EXACT && std::floor(number) == number) {
    return static_cast<std::int64_t>(number);
  }
  return number;
}

}  // namespace

ProcessedLimits processLimits(const boost::json::value* limits) {
  if (limits == nullptr || limits->is_null()) return {};
  if (isWireVersion2(*limits)) {
    // at() cannot throw here because isWireVersion2 found the member. A non-string hash gives
    // nullopt.
    const auto& hash = limits->as_object().at("defaultsHash");
    return {readConfig(*limits, "overrides", baseValues()),
            hash.is_string() ? std::optional<std::string>(hash.get_string()) : std::nullopt};
  }
  return {readLimitConfig(*limits), std::nullopt};
}

LimitConfig readLimitConfig(const boost::json::value& value) {
  return readConfig(value, "limits", {});
}

boost::json::value limitConfigToJson(const LimitConfig& config) {
  json::array rules;
  for (const auto& rule : config.rules) {
    json::object object;
    object["id"] = rule.id;
    // Filters with neither list are written as {}, which reads back as filters with both lists
    // absent. Rules without filters get no member and read back as nullopt.
    if (rule.filters) {
      json::object filters;
      if (rule.filters->traits) filters["traits"] = stringsToJson(*rule.filters->traits);
      if (rule.filters->guildFeatures) {
        filters["guildFeatures"] = stringsToJson(*rule.filters->guildFeatures);
      }
      object["filters"] = std::move(filters);
    }
    json::object values;
    for (const auto& [key, value] : rule.limits) {
      // JSON has no infinities; such values never take part in resolution anyway.
      if (std::isfinite(value)) values[key] = numberToJson(value);
    }
    object["limits"] = std::move(values);
    rules.emplace_back(std::move(object));
  }
  // The version and trait definitions are written as stored. A version-2 config therefore saves
  // with version 2 but without a defaultsHash, and reads back in the "limits" form.
  return json::object{{"version", config.version},
                      {"traitDefinitions", config.traitDefinitions},
                      {"rules", std::move(rules)}};
}

}  // namespace nerix
