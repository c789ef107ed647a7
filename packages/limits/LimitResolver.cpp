/*
 * Completes a LimitQuery from the injected source functions and passes the result to resolveLimit,
 * after giving a developer override the first word. Every source is optional: callOr turns an
 * empty function into a neutral default. A resolver built from an empty LimitSources therefore
 * resolves against the empty configuration, with no traits and no guild.
 */
#include "limits/LimitResolver.hpp"

#include "limits/LimitResolution.hpp"

namespace nerix {
namespace {

// Bound when no config source is set; being at namespace scope, it outlives every resolve call.
const LimitConfig EMPTY_CONFIG;

// Calls `function` with `args` when it holds a target, else returns `none`; Result gives both
// branches one type.
template <typename Result, typename Function, typename... Args>
Result callOr(const Function& function, Result none, Args&&... args) {
  return function ? Result(function(std::forward<Args>(args)...)) : std::move(none);
}

}  // namespace

double userLimitFallback(std::string_view key) {
  for (const auto& [name, fallback] : USER_LIMIT_FALLBACKS) {
    if (name == key) return fallback;
  }
  return 0;
}

double LimitResolver::resolve(std::string_view key, double fallback,
                              const LimitQuery& query) const {
  // The override is returned without rounding or checks, so a negative or fractional override
  // passes through as given.
  if (const auto overridden = callOr(sources_.override, std::optional<double>(), key)) {
    return *overridden;
  }
  const auto& config = sources_.config ? sources_.config() : EMPTY_CONFIG;
  return resolveLimit(config, key, fallback, buildContext(query));
}

LimitContext LimitResolver::buildContext(const LimitQuery& query) const {
  LimitContext context;
  const auto traits =
      query.traits ? *query.traits : callOr(sources_.currentUserTraits, std::vector<std::string>());
  for (const auto& trait : traits) {
    if (!trait.empty()) context.traits.insert(trait);
  }
  for (auto& feature : contextGuildFeatures(query))
    context.guildFeatures.insert(std::move(feature));
  return context;
}

std::vector<std::string> LimitResolver::contextGuildFeatures(const LimitQuery& query) const {
  if (query.guildFeatures) return *query.guildFeatures;
  const auto featuresOf = [this](const std::optional<std::string>& guildId) {
    if (!guildId || guildId->empty()) return std::vector<std::string>();
    return callOr(sources_.guildFeatures, std::vector<std::string>(), *guildId);
  };
  if (query.guildId) return featuresOf(query.guildId);
  // Once a channel is selected, the selected guild is never consulted. A private channel, whose
  // guild is nullopt or empty, yields no features.
  if (const auto channelId = callOr(sources_.selectedChannelId, std::optional<std::string>())) {
    return featuresOf(callOr(sources_.channelGuildId, std::optional<std::string>(), *channelId));
  }
  return featuresOf(callOr(sources_.selectedGuildId, std::optional<std::string>()));
}

double LimitResolver::currentUserLimit(std::string_view key) const {
  const auto recorded = callOr(sources_.currentUserValue, std::optional<double>(), key);
  // A recorded 0 counts as unset: with a record of 0 for max_guilds, the result is the resolved
  // value with fallback 100.
  if (recorded && *recorded != 0) return *recorded;
  return resolve(key, userLimitFallback(key));
}

std::map<std::string, double, std::less<>> LimitResolver::resolveBatch(
    std::span<const std::string> keys,
    const std::map<std::string, double, std::less<>>& fallbacks) const {
  std::map<std::string, double, std::less<>> values;
  for (const auto& key : keys) {
    const auto given = fallbacks.find(key);
    values.insert_or_assign(
        key, resolve(key, given != fallbacks.end() ? given->second : userLimitFallback(key)));
  }
  return values;
}

}  // namespace nerix
