/*
 * Keeps message records in a vector, oldest first, mirrored by a MessageIndex for lookups by id;
 * every change updates both. The end facing the window depends on fromOlderSide_: the back for the
 * older-side buffer, the front for the newer-side one. cache adds and take removes at that end,
 * while overflow is dropped from the opposite end.
 */
#include "lib/MessageBuffer.hpp"

#include <algorithm>
#include <iterator>

namespace nerix {

MessageRecordPtr MessageBuffer::get(Snowflake id) const {
  return index_.find(id);
}

void MessageBuffer::cache(std::vector<MessageRecordPtr> batch, bool boundary) {
  if (batch.empty()) return;
  // Only a buffer that was empty adopts the batch's boundary; adding to a nonempty buffer keeps
  // its flag.
  if (items_.empty()) reachedBoundary_ = boundary;
  if (items_.size() + batch.size() > CAPACITY) {
    // Messages are dropped from the far end, so the far end no longer reaches the boundary.
    reachedBoundary_ = false;
    if (batch.size() >= CAPACITY) {
      // Only the part of the batch nearest the window fits.
      if (fromOlderSide_) {
        // The older-side buffer keeps the batch's newest CAPACITY messages, and the newer-side
        // buffer keeps its oldest.
        items_.assign(std::make_move_iterator(batch.end() - CAPACITY),
                      std::make_move_iterator(batch.end()));
      } else {
        items_.assign(std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.begin() + CAPACITY));
      }
      reindex();
      return;
    }
    // Example: 140 held and a batch of 30 gives 140 - (150 - 30) = 20 dropped, leaving 120 + 30 =
    // 150.
    const auto drop = static_cast<std::ptrdiff_t>(items_.size() - (CAPACITY - batch.size()));
    const auto first = fromOlderSide_ ? items_.begin() : items_.end() - drop;
    for (auto it = first; it != first + drop; ++it) index_.erase((*it)->id());
    items_.erase(first, first + drop);
  }
  for (const auto& message : batch) index_.put(message);
  if (fromOlderSide_) {
    items_.insert(items_.end(), std::make_move_iterator(batch.begin()),
                  std::make_move_iterator(batch.end()));
  } else {
    items_.insert(items_.begin(), std::make_move_iterator(batch.begin()),
                  std::make_move_iterator(batch.end()));
  }
}

std::vector<MessageRecordPtr> MessageBuffer::take(std::size_t n) {
  n = std::min(n, items_.size());
  std::vector<MessageRecordPtr> taken;
  if (fromOlderSide_) {
    // The older side's window end is its back, so taking 3 of 5 keeps the first 2.
    taken.assign(items_.end() - static_cast<std::ptrdiff_t>(n), items_.end());
    items_.resize(items_.size() - n);
  } else {
    taken.assign(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  for (const auto& message : taken) index_.erase(message->id());
  return taken;
}

std::vector<MessageRecordPtr> MessageBuffer::takeAll() {
  auto taken = std::move(items_);
  // A moved-from vector is valid but unspecified, so clear makes it empty; the boundary flag is
  // left as it was.
  items_.clear();
  index_.clear();
  return taken;
}

void MessageBuffer::clear() {
  items_.clear();
  index_.clear();
  reachedBoundary_ = false;
}

bool MessageBuffer::replace(Snowflake id, MessageRecordPtr record) {
  if (!index_.contains(id)) return false;
  const auto it = std::find_if(items_.begin(), items_.end(),
                               [id](const MessageRecordPtr& m) { return m->id() == id; });
  index_.erase(id);
  index_.put(record);
  *it = std::move(record);
  return true;
}

bool MessageBuffer::remove(Snowflake id) {
  if (!index_.erase(id)) return false;
  std::erase_if(items_, [id](const MessageRecordPtr& m) { return m->id() == id; });
  return true;
}

void MessageBuffer::transform(const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn) {
  for (auto& message : items_) message = fn(message);
  // fn may return records with other ids, so the index is rebuilt from items_ rather than patched.
  reindex();
}

void MessageBuffer::reindex() {
  index_.assign(items_);
}

}  // namespace nerix
