#pragma once

#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class MessageStore;
class NavigationStore;
class SelectedChannelStore;
class SelectedGuildStore;

// What a route change sets off: the selection stores follow the route's guild and channel, and
// a newly selected channel or message reaches the message store, which loads its window or
// jumps to the message.
class NavigationSideEffects {
 public:
  // Applies the current selection at once and follows every change of `navigation`.
  NavigationSideEffects(NavigationStore& navigation, SelectedGuildStore& selectedGuild,
                        SelectedChannelStore& selectedChannel, MessageStore& messages,
                        Logger logger = Logger("NavigationSideEffects"));
  NavigationSideEffects(const NavigationSideEffects&) = delete;
  NavigationSideEffects& operator=(const NavigationSideEffects&) = delete;

 private:
  void apply();

  NavigationStore& navigation_;
  SelectedGuildStore& selectedGuild_;
  SelectedChannelStore& selectedChannel_;
  MessageStore& messages_;
  Logger logger_;
  bool applied_ = false;
  std::optional<std::string> lastGuildId_;
  std::optional<Snowflake> lastChannelId_;
  std::optional<Snowflake> lastMessageId_;
  ChangeNotifier::Subscription changes_;
};

}  // namespace nerix
