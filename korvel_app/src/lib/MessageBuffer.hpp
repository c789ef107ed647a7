#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "lib/MessageIndex.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// Messages recently cut from one end of a channel's window, kept so that scrolling back there
// needs no request. A value: the window that owns it copies it before changing it.
class MessageBuffer {
 public:
  static constexpr std::size_t CAPACITY = 150;

  // `fromOlderSide` is true for the buffer before the window (older messages).
  explicit MessageBuffer(bool fromOlderSide) : fromOlderSide_(fromOlderSide) {}

  bool fromOlderSide() const { return fromOlderSide_; }
  // Oldest first.
  const std::vector<MessageRecordPtr>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // The buffer reaches the end of the channel's history on its side (the first message for the
  // older side, the newest for the newer side).
  bool reachedBoundary() const { return reachedBoundary_; }
  bool isBoundary() const { return reachedBoundary_; }
  bool has(Snowflake id) const { return index_.contains(id); }
  MessageRecordPtr get(Snowflake id) const;

  // Adds a batch (oldest first) on the window's side, dropping the messages farthest from the
  // window beyond the capacity. An empty buffer takes `boundary` as its boundary flag.
  void cache(std::vector<MessageRecordPtr> batch, bool boundary = false);
  // Removes and returns (oldest first) the `n` messages nearest the window.
  std::vector<MessageRecordPtr> take(std::size_t n);
  std::vector<MessageRecordPtr> takeAll();
  // Empties the buffer; an empty buffer reaches no boundary.
  void clear();
  void setBoundary(bool reached) { reachedBoundary_ = reached; }
  // Puts `record` in place of the message `id`; false when the buffer doesn't hold it.
  bool replace(Snowflake id, MessageRecordPtr record);
  bool remove(Snowflake id);
  // Replaces every message by what `fn` returns for it.
  void transform(const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn);

 private:
  void reindex();

  bool fromOlderSide_;
  std::vector<MessageRecordPtr> items_;
  MessageIndex index_;
  bool reachedBoundary_ = false;
};

}  // namespace nerix
