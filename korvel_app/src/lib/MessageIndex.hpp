#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Messages by id, as one sorted vector: windows are copied on every change, and a flat index of
// a hundred entries copies with one allocation where a hash map needs one per entry.
class MessageIndex {
 public:
  MessageRecordPtr find(Snowflake id) const {
    const auto it = lowerBound(id);
    return it != entries_.end() && it->first == id ? it->second : nullptr;
  }
  bool contains(Snowflake id) const {
    const auto it = lowerBound(id);
    return it != entries_.end() && it->first == id;
  }
  // Adds or replaces.
  void put(const MessageRecordPtr& message) {
    const auto id = message->id();
    const auto it = lowerBound(id);
    if (it != entries_.end() && it->first == id) {
      entries_[static_cast<std::size_t>(it - entries_.begin())].second = message;
    } else {
      entries_.insert(it, {id, message});
    }
  }
  bool erase(Snowflake id) {
    const auto it = lowerBound(id);
    if (it == entries_.end() || it->first != id) return false;
    entries_.erase(it);
    return true;
  }
  void clear() { entries_.clear(); }
  // Replaces the content by the messages of `list`.
  void assign(const std::vector<MessageRecordPtr>& list) {
    entries_.clear();
    entries_.reserve(list.size());
    for (const auto& message : list) entries_.emplace_back(message->id(), message);
    std::sort(entries_.begin(), entries_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A list repeating an id keeps one entry for it.
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   entries_.end());
  }
  std::size_t size() const { return entries_.size(); }

 private:
  using Entry = std::pair<Snowflake, MessageRecordPtr>;
  std::vector<Entry>::const_iterator lowerBound(Snowflake id) const {
    return std::lower_bound(entries_.begin(), entries_.end(), id,
                            [](const Entry& entry, Snowflake key) { return entry.first < key; });
  }

  std::vector<Entry> entries_;
};

}  // namespace nerix
