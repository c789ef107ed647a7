/*
 * Keeps, per channel, the users who are typing, each with a start order and a timer that calls
 * stopTyping 10 s after their last signal. startTyping adds or refreshes entries, stopTyping (from
 * the timer or a new message) removes them and drops empty channels, and the reads sort by start
 * order. Listeners hear only of changes in who is typing, not of restarted timers.
 */
#include "stores/TypingStore.hpp"

#include <algorithm>

#include "lib/Scheduler.hpp"

namespace nerix {

TypingStore::TypingStore(Scheduler& scheduler) : scheduler_(scheduler) {}

void TypingStore::startTyping(Snowflake channelId, Snowflake userId) {
  // operator[] creates the channel and user entries on a user's first signal.
  auto& users = typing_[channelId];
  auto& entry = users[userId];
  // An entry whose timer is still pending is a repeat signal: it keeps its original order, so the
  // user's place in the list does not move.
  const bool isNew = !entry.timeout.isPending();
  if (isNew) entry.order = nextOrder_++;
  // A new signal restarts the user's 10 s.
  entry.timeout = scheduler_.schedule(TYPING_TIMEOUT_MS,
                                      [this, channelId, userId] { stopTyping(channelId, userId); });
  // A repeat signal only restarts the timer, so listeners are not told.
  if (isNew) changes_.notifyChanged();
}

void TypingStore::stopTyping(Snowflake channelId, Snowflake userId) {
  const auto channel = typing_.find(channelId);
  // An unknown channel or user does nothing and notifies nobody.
  if (channel == typing_.end()) return;
  const auto user = channel->second.find(userId);
  if (user == channel->second.end()) return;
  // Erasing the entry cancels its timer (or drops the one that is running now).
  channel->second.erase(user);
  // Empty channels are removed, so typing_ holds only channels where someone is typing.
  if (channel->second.empty()) typing_.erase(channel);
  changes_.notifyChanged();
}

void TypingStore::stopTypingOnMessageCreate(Snowflake channelId, Snowflake authorId) {
  stopTyping(channelId, authorId);
}

std::vector<Snowflake> TypingStore::getTypingUsers(Snowflake channelId) const {
  std::vector<std::pair<std::uint64_t, Snowflake>> ordered;
  if (const auto channel = typing_.find(channelId); channel != typing_.end()) {
    for (const auto& [userId, entry] : channel->second) ordered.emplace_back(entry.order, userId);
  }
  // Orders are unique and sort first, so a user with order 2 comes before one with order 7,
  // whatever their ids.
  std::sort(ordered.begin(), ordered.end());
  std::vector<Snowflake> users;
  users.reserve(ordered.size());
  for (const auto& [order, userId] : ordered) users.push_back(userId);
  return users;
}

bool TypingStore::isTyping(Snowflake channelId, Snowflake userId) const {
  const auto channel = typing_.find(channelId);
  return channel != typing_.end() && channel->second.contains(userId);
}

std::size_t TypingStore::getCount(Snowflake channelId) const {
  const auto channel = typing_.find(channelId);
  return channel == typing_.end() ? 0 : channel->second.size();
}

void TypingStore::reset() {
  // No notification when nobody was typing.
  if (typing_.empty()) return;
  typing_.clear();
  changes_.notifyChanged();
}

std::string TypingStore::typingText(const std::vector<std::string>& names) {
  std::string text;
  switch (names.size()) {
    case 0:
      return text;
    case 1:
      return text.append(names[0]).append(" is typing...");
    case 2:
      return text.append(names[0]).append(" and ").append(names[1]).append(" are typing...");
    case 3:
      return text.append(names[0])
          .append(", ")
          .append(names[1])
          .append(" and ")
          .append(names[2])
          .append(" are typing...");
    case 4:
      return "Several people are typing...";
    default:
      break;
  }
  // Five to nine names give the first tier, 10 to 14 the second, 15 to 19 the third, and 20 or
  // more the last.
  if (names.size() < 10) return "A handful of keyboard warriors are assembling...";
  if (names.size() < 15) return "A symphony of clacking keys is underway...";
  if (names.size() < 20) return "It's a full-blown typing fiesta in here";
  return "Whoa, it's a typing apocalypse";
}

}  // namespace nerix
