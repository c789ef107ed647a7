#include "limits/LimitResolution.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "limits/LimitKeys.hpp"

namespace nerix {
namespace {

bool allContained(const std::optional<std::vector<std::string>>& listed,
                  const std::set<std::string, std::less<>>& present) {
  if (!listed) return true;
  return std::all_of(listed->begin(), listed->end(),
                     [&present](const std::string& entry) { return present.contains(entry); });
}

std::size_t specificityOf(const LimitRule& rule) {
  return rule.filters ? rule.filters->specificity() : 0;
}

// Fewest filters first; rules of equal specificity keep the configuration's order. Values
// combine by maximum, so the order never changes a result; it is kept for a predictable walk.
std::vector<const LimitRule*> bySpecificity(const std::vector<LimitRule>& rules) {
  std::vector<const LimitRule*> ordered;
  ordered.reserve(rules.size());
  for (const auto& rule : rules) ordered.push_back(&rule);
  std::stable_sort(ordered.begin(), ordered.end(), [](const LimitRule* a, const LimitRule* b) {
    return specificityOf(*a) < specificityOf(*b);
  });
  return ordered;
}

}  // namespace

bool ruleMatches(const LimitRule& rule, const LimitContext& context) {
  if (!rule.filters) return true;
  return allContained(rule.filters->traits, context.traits) &&
         allContained(rule.filters->guildFeatures, context.guildFeatures);
}

double resolveLimit(const LimitConfig& config, std::string_view key, double fallback,
                    const LimitContext& context) {
  const auto* definition = findLimitKey(key);
  if (definition == nullptr) return fallback;
  // Keys resolve independently of each other, so only the requested one is worked out.
  double working = definition->baseValue;
  if (definition->scope != LimitScope::Guild) {
    for (const auto* rule : bySpecificity(config.rules)) {
      if (!ruleMatches(*rule, context)) continue;
      const auto value = rule->limits.find(key);
      if (value == rule->limits.end()) continue;
      if (std::isfinite(value->second) && value->second >= 0) {
        working = std::max(working, value->second);
      }
    }
  }
  if (!std::isfinite(working) || working < 0) return fallback;
  return std::floor(working);
}

}  // namespace nerix
