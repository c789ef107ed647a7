/*
 * Stores the session history as a vector with a current index. push drops the entries ahead of the
 * current one and trims the oldest beyond limit_, while back and forward only move the index.
 */
#include "lib/router/RouterHistory.hpp"

#include <algorithm>

namespace nerix {

RouterHistory::RouterHistory(HistoryEntry initial, std::size_t limit)
    : limit_(std::max<std::size_t>(limit, 1)) {
  entries_.push_back(std::move(initial));
}

void RouterHistory::push(HistoryEntry entry) {
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index_) + 1, entries_.end());
  entries_.push_back(std::move(entry));
  if (entries_.size() > limit_) {
    entries_.erase(entries_.begin(),
                   entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - limit_));
  }
  index_ = entries_.size() - 1;
}

void RouterHistory::replace(HistoryEntry entry) {
  entries_[index_] = std::move(entry);
}

bool RouterHistory::back() {
  if (!canGoBack()) return false;
  --index_;
  return true;
}

bool RouterHistory::forward() {
  if (!canGoForward()) return false;
  ++index_;
  return true;
}

}  // namespace nerix
