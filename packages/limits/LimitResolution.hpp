#pragma once

#include <string_view>

#include "limits/LimitConfig.hpp"
#include "limits/LimitContext.hpp"

namespace nerix {

// A rule applies when every trait and guild feature it lists is in the context; a rule without
// filters applies to everybody.
bool ruleMatches(const LimitRule& rule, const LimitContext& context);

// The value of `key` under `config` for `context`: the base value, raised to the largest valid
// value of every matching rule for keys of scope user or both, rounded down. Keys outside the
// base table, and values that end up negative or not finite, give `fallback`. Developer
// overrides are not consulted here.
double resolveLimit(const LimitConfig& config, std::string_view key, double fallback,
                    const LimitContext& context);

}  // namespace nerix
