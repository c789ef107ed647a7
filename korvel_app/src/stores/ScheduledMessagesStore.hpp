#pragma once

#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/ScheduledMessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The user's messages waiting to be sent later, soonest first.
class ScheduledMessagesStore {
 public:
  ScheduledMessagesStore() = default;
  ScheduledMessagesStore(const ScheduledMessagesStore&) = delete;
  ScheduledMessagesStore& operator=(const ScheduledMessagesStore&) = delete;

  const std::vector<ScheduledMessageRecordPtr>& scheduledMessages() const { return messages_; }
  bool fetched() const { return fetched_; }
  bool fetching() const { return fetching_; }

  void fetchStart();
  void fetchSuccess(std::vector<ScheduledMessageRecordPtr> messages);
  // The list is not known any more.
  void fetchError();
  // Replaces the one with the same id, or adds it.
  void upsert(ScheduledMessageRecordPtr message);
  void remove(Snowflake id);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void sort();

  std::vector<ScheduledMessageRecordPtr> messages_;
  bool fetched_ = false;
  bool fetching_ = false;
  ChangeNotifier changes_;
};

}  // namespace nerix
