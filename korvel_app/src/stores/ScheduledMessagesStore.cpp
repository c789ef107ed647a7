/*
 * Holds scheduled messages sorted by scheduled time and tracks fetch progress; each mutator
 * re-sorts when needed and notifies subscribers.
 */
#include "stores/ScheduledMessagesStore.hpp"

#include <algorithm>

namespace nerix {

void ScheduledMessagesStore::sort() {
  // Stable, so messages with equal times keep their previous order.
  std::stable_sort(messages_.begin(), messages_.end(), [](const auto& a, const auto& b) {
    return a->scheduledAtMs() < b->scheduledAtMs();
  });
}

void ScheduledMessagesStore::fetchStart() {
  fetching_ = true;
  changes_.notifyChanged();
}

void ScheduledMessagesStore::fetchSuccess(std::vector<ScheduledMessageRecordPtr> messages) {
  messages_ = std::move(messages);
  sort();
  fetched_ = true;
  fetching_ = false;
  changes_.notifyChanged();
}

void ScheduledMessagesStore::fetchError() {
  // Leaves fetched_ unchanged, so a list fetched earlier still reads as fetched but is now empty.
  messages_.clear();
  fetching_ = false;
  changes_.notifyChanged();
}

void ScheduledMessagesStore::upsert(ScheduledMessageRecordPtr message) {
  const auto found = std::find_if(messages_.begin(), messages_.end(),
                                  [&](const auto& m) { return m->id() == message->id(); });
  if (found != messages_.end()) {
    *found = std::move(message);
  } else {
    messages_.push_back(std::move(message));
  }
  // Re-sorting is needed because a replaced message may carry a new scheduled time.
  sort();
  changes_.notifyChanged();
}

void ScheduledMessagesStore::remove(Snowflake id) {
  const auto before = messages_.size();
  std::erase_if(messages_, [&](const auto& m) { return m->id() == id; });
  // Subscribers hear nothing when no message had that id.
  if (messages_.size() != before) changes_.notifyChanged();
}

void ScheduledMessagesStore::clear() {
  messages_.clear();
  fetched_ = false;
  fetching_ = false;
  changes_.notifyChanged();
}

}  // namespace nerix
