#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/TimerHandle.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class Scheduler;

// Who is typing in each channel: an entry lives 10 s after the user's last typing signal there,
// ends when their message arrives, and everything ends when the gateway connection opens again.
class TypingStore {
 public:
  static constexpr std::int64_t TYPING_TIMEOUT_MS = 10000;

  explicit TypingStore(Scheduler& scheduler);
  TypingStore(const TypingStore&) = delete;
  TypingStore& operator=(const TypingStore&) = delete;

  void startTyping(Snowflake channelId, Snowflake userId);
  void stopTyping(Snowflake channelId, Snowflake userId);
  // A message arrived: its author is done typing in its channel.
  void stopTypingOnMessageCreate(Snowflake channelId, Snowflake authorId);
  // Typing users of the channel, in the order they started.
  std::vector<Snowflake> getTypingUsers(Snowflake channelId) const;
  bool isTyping(Snowflake channelId, Snowflake userId) const;
  std::size_t getCount(Snowflake channelId) const;
  void reset();

  // The typing line: "Ada is typing...", "Ada and Grace are typing...", up to the tiers of
  // many typers. Empty for nobody.
  static std::string typingText(const std::vector<std::string>& names);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  struct Entry {
    std::uint64_t order = 0;
    TimerHandle timeout;
  };

  Scheduler& scheduler_;
  std::map<Snowflake, std::map<Snowflake, Entry>> typing_;
  std::uint64_t nextOrder_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
