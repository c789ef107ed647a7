#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "limits/LimitConfig.hpp"

namespace nerix {

// Where resolution reads the client's current state. The stores behind these live above this
// package, so they are passed in as functions; a function left empty stands for "nothing"
// (the empty configuration, no override, no traits, no selection).
struct LimitSources {
  // The current instance's configuration; the reference must stay valid until the next call.
  std::function<const LimitConfig&()> config = {};
  // The developer override of a key.
  std::function<std::optional<double>(std::string_view key)> override = {};
  std::function<std::vector<std::string>()> currentUserTraits = {};
  // The current user's record value for a key; nullopt when the record has none.
  std::function<std::optional<double>(std::string_view key)> currentUserValue = {};
  std::function<std::vector<std::string>(std::string_view guildId)> guildFeatures = {};
  // The selected channel; nullopt when none is selected.
  std::function<std::optional<std::string>()> selectedChannelId = {};
  // The guild of a channel; nullopt or empty for private channels and unknown ones.
  std::function<std::optional<std::string>(std::string_view channelId)> channelGuildId = {};
  // The selected guild; nullopt when none is selected.
  std::function<std::optional<std::string>()> selectedGuildId = {};
};

}  // namespace nerix
