#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <vector>

#include "lib/router/Location.hpp"

namespace nerix {

// One step of the history: an address and the state the page gave it.
struct HistoryEntry {
  Location location;
  boost::json::value state;
};

// The client's own session history, since a native core has no browser history: entries with a
// current index, pushed and replaced by navigations and walked by back and forward. A push drops
// the entries ahead of the current one; past `limit` entries the oldest go.
class RouterHistory {
 public:
  static constexpr std::size_t DEFAULT_LIMIT = 100;

  explicit RouterHistory(HistoryEntry initial, std::size_t limit = DEFAULT_LIMIT);

  const HistoryEntry& current() const { return entries_[index_]; }
  const std::vector<HistoryEntry>& entries() const { return entries_; }
  std::size_t index() const { return index_; }

  void push(HistoryEntry entry);
  void replace(HistoryEntry entry);
  bool canGoBack() const { return index_ > 0; }
  bool canGoForward() const { return index_ + 1 < entries_.size(); }
  // Moves one step; false (and no move) at either end.
  bool back();
  bool forward();

 private:
  std::vector<HistoryEntry> entries_;
  std::size_t index_ = 0;
  std::size_t limit_;
};

}  // namespace nerix
