/*
 * Caches, for each message and emoji, the users who reacted and the state of the fetch that loaded
 * them. Entries are keyed by message id and then by a string built from the emoji. Gateway add and
 * remove events edit the user list in place, while the fetch handlers set the status and replace
 * the list. Users are looked up in the user store, so an add for an unknown user is skipped. A new
 * connection drops the whole cache.
 */
#include "stores/MessageReactionsStore.hpp"

#include <algorithm>

#include "stores/UserStore.hpp"

namespace nerix {

MessageReactionsStore::MessageReactionsStore(const UserStore& users) : users_(users) {}

// The side of the colon tells the two forms apart: custom emoji id 42 gives ":42", and a plain
// emoji named "x" gives "x:".
std::string MessageReactionsStore::emojiKey(const ReactionEmoji& emoji) {
  // A custom emoji is the same emoji whatever name it travels with.
  std::string key;
  if (emoji.id) {
    key.push_back(':');
    key.append(emoji.id->toString());
  } else {
    key.append(emoji.name).push_back(':');
  }
  return key;
}

// A const lookup that never creates anything, unlike `entry`.
const MessageReactionsStore::Entry* MessageReactionsStore::find(Snowflake messageId,
                                                                const ReactionEmoji& emoji) const {
  const auto message = reactions_.find(messageId);
  if (message == reactions_.end()) return nullptr;
  const auto found = message->second.find(emojiKey(emoji));
  return found == message->second.end() ? nullptr : &found->second;
}

MessageReactionsStore::Entry& MessageReactionsStore::entry(Snowflake messageId,
                                                           const ReactionEmoji& emoji) {
  // operator[] creates the message map and the emoji entry when they are missing. The add and
  // fetch handlers rely on this.
  return reactions_[messageId][emojiKey(emoji)];
}

std::vector<UserRecordPtr> MessageReactionsStore::getReactions(Snowflake messageId,
                                                               const ReactionEmoji& emoji) const {
  const Entry* found = find(messageId, emoji);
  // Returns a copy, or an empty list when no entry exists.
  return found ? found->users : std::vector<UserRecordPtr>{};
}

MessageReactionsStore::FetchStatus MessageReactionsStore::getFetchStatus(
    Snowflake messageId, const ReactionEmoji& emoji) const {
  const Entry* found = find(messageId, emoji);
  // An emoji that was never fetched reports IDLE.
  return found ? found->fetchStatus : FetchStatus::IDLE;
}

// Counts message and emoji pairs, not reacting users.
std::size_t MessageReactionsStore::size() const {
  std::size_t count = 0;
  for (const auto& [id, entries] : reactions_) count += entries.size();
  return count;
}

void MessageReactionsStore::handleReactionAdd(Snowflake messageId, Snowflake userId,
                                              const ReactionEmoji& emoji) {
  // Checked before `entry`, so an unknown user creates no empty entry.
  auto user = users_.getUser(userId);
  if (!user) return;
  auto& users = entry(messageId, emoji).users;
  const auto known = std::find_if(users.begin(), users.end(),
                                  [&](const UserRecordPtr& held) { return held->id() == userId; });
  // A user appears at most once per entry. The same record is a no-op, while a different record
  // for that id replaces the held one.
  if (known != users.end()) {
    if (*known == user) return;
    *known = std::move(user);
  } else {
    users.push_back(std::move(user));
  }
  changes_.notifyChanged();
}

void MessageReactionsStore::handleReactionRemove(Snowflake messageId, Snowflake userId,
                                                 const ReactionEmoji& emoji) {
  // Removal never creates entries, and an entry whose last user left stays in place, empty.
  const auto message = reactions_.find(messageId);
  if (message == reactions_.end()) return;
  const auto found = message->second.find(emojiKey(emoji));
  if (found == message->second.end()) return;
  const auto removed = std::erase_if(
      found->second.users, [&](const UserRecordPtr& held) { return held->id() == userId; });
  if (removed > 0) changes_.notifyChanged();
}

void MessageReactionsStore::handleReactionRemoveAll(Snowflake messageId) {
  if (reactions_.erase(messageId) > 0) changes_.notifyChanged();
}

void MessageReactionsStore::handleReactionRemoveEmoji(Snowflake messageId,
                                                      const ReactionEmoji& emoji) {
  const auto message = reactions_.find(messageId);
  if (message == reactions_.end()) return;
  const auto found = message->second.find(emojiKey(emoji));
  if (found == message->second.end()) return;
  // Resets the entry to a default Entry, clearing its users and fetch status but keeping its key.
  found->second = Entry{};
  changes_.notifyChanged();
}

void MessageReactionsStore::handleFetchPending(Snowflake messageId, const ReactionEmoji& emoji) {
  // Marks the fetch as pending, creating the entry when it is missing.
  entry(messageId, emoji).fetchStatus = FetchStatus::PENDING;
  changes_.notifyChanged();
}

void MessageReactionsStore::handleFetchSuccess(Snowflake messageId,
                                               std::vector<UserRecordPtr> users,
                                               const ReactionEmoji& emoji) {
  auto& held = entry(messageId, emoji);
  // The fetched list replaces the held one, including users added by gateway events in the
  // meantime.
  held.users = std::move(users);
  held.fetchStatus = FetchStatus::SUCCESS;
  changes_.notifyChanged();
}

void MessageReactionsStore::handleFetchError(Snowflake messageId, const ReactionEmoji& emoji) {
  // A failed fetch keeps whatever users are already held.
  entry(messageId, emoji).fetchStatus = FetchStatus::ERROR;
  changes_.notifyChanged();
}

void MessageReactionsStore::handleConnectionOpen() {
  // Skips the notification when there is nothing to drop.
  if (reactions_.empty()) return;
  reactions_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
