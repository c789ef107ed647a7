/*
 * Holds one channel's loaded messages as a value. A visible window (messageList_ with its id
 * index) sits between two side buffers: before_ takes messages trimmed off the top, and after_
 * takes those trimmed off the bottom. Every public change copies the object through next(), which
 * bumps version_, applies *InPlace steps to the copy and returns it, leaving the original
 * untouched. Loads run through loadStart then loadComplete, and live messages arrive through
 * receiveMessage. Trims move messages into the buffers, and loadFromCache or jumpToPresent move
 * them back. hasMoreBefore_ and hasMoreAfter_ say whether history lies beyond each end, and the
 * jump fields tell the view where to scroll.
 */
#include "lib/ChannelMessages.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <iterator>
#include <unordered_set>

#include "constants/JumpTypes.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

// Structural equality that ignores every `id` member at any depth: embed ids are handed out by
// the client, so two copies of one embed may carry different ones.
bool sameIgnoringIds(const boost::json::value& a, const boost::json::value& b) {
  // Objects must have the same non-id members with equal values, and arrays the same elements in
  // order: {"id":1,"url":"a"} matches {"id":2,"url":"a"}, but not {"url":"a","x":0}.
  if (a.is_object() && b.is_object()) {
    const auto& left = a.get_object();
    const auto& right = b.get_object();
    std::size_t leftCount = 0;
    for (const auto& member : left) {
      if (member.key() == "id") continue;
      ++leftCount;
      const auto* other = right.if_contains(member.key());
      if (!other || !sameIgnoringIds(member.value(), *other)) return false;
    }
    const auto rightCount = static_cast<std::size_t>(std::count_if(
        right.begin(), right.end(), [](const auto& member) { return member.key() != "id"; }));
    // Equal counts ensure the right side has no extra non-id member.
    return leftCount == rightCount;
  }
  if (a.is_array() && b.is_array()) {
    const auto& left = a.get_array();
    const auto& right = b.get_array();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!sameIgnoringIds(left[i], right[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::optional<Snowflake> payloadId(const boost::json::value& payload) {
  const auto* object = payload.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  // A missing or non-string id gives nullopt, so recordFor builds a fresh record.
  if (!id || !id->is_string()) return std::nullopt;
  return Snowflake::parse(id->get_string());
}

}  // namespace

ChannelMessages::ChannelMessages(Snowflake channelId)
    : channelId_(channelId), jumpType_(JumpTypes::ANIMATED) {}

std::size_t ChannelMessages::bottomKeepFor(std::string_view userAgent) {
  // Any user agent containing "Mobi" or "Android" gets the phone keep count.
  const bool phone = userAgent.find("Mobi") != std::string_view::npos ||
                     userAgent.find("Android") != std::string_view::npos;
  return phone ? PHONE_BOTTOM_KEEP : BOTTOM_KEEP;
}

MessageRecordPtr ChannelMessages::first() const {
  return messageList_.empty() ? nullptr : messageList_.front();
}

MessageRecordPtr ChannelMessages::last() const {
  return messageList_.empty() ? nullptr : messageList_.back();
}

MessageRecordPtr ChannelMessages::get(Snowflake id, bool includeBuffers) const {
  // The window is searched first; the side buffers are searched only on request, before_ ahead of
  // after_.
  if (auto found = messageIndex_.find(id)) return found;
  if (!includeBuffers) return nullptr;
  if (auto message = before_.get(id)) return message;
  return after_.get(id);
}

MessageRecordPtr ChannelMessages::getByIndex(std::size_t index) const {
  return index < messageList_.size() ? messageList_[index] : nullptr;
}

MessageRecordPtr ChannelMessages::getAfter(Snowflake id) const {
  const auto index = indexOf(id);
  if (index < 0) return nullptr;
  // The last window message has no follower: its index plus one is out of range, giving nullptr.
  return getByIndex(static_cast<std::size_t>(index) + 1);
}

bool ChannelMessages::has(Snowflake id, bool includeBuffers) const {
  return messageIndex_.contains(id) || (includeBuffers && (before_.has(id) || after_.has(id)));
}

std::ptrdiff_t ChannelMessages::indexOf(Snowflake id) const {
  // The index answers absence without a scan; a present id still costs a linear search.
  if (!messageIndex_.contains(id)) return -1;
  const auto it = std::find_if(messageList_.begin(), messageList_.end(),
                               [id](const MessageRecordPtr& m) { return m->id() == id; });
  return it - messageList_.begin();
}

void ChannelMessages::forAll(const std::function<void(const MessageRecordPtr&)>& fn) const {
  // Visits before_, the window and after_ in that order; findOldest walks the same order and
  // findNewest the reverse.
  for (const auto& message : before_.items()) fn(message);
  for (const auto& message : messageList_) fn(message);
  for (const auto& message : after_.items()) fn(message);
}

MessageRecordPtr ChannelMessages::findOldest(
    const std::function<bool(const MessageRecord&)>& predicate) const {
  for (const auto* list : {&before_.items(), &messageList_, &after_.items()}) {
    for (const auto& message : *list) {
      if (predicate(*message)) return message;
    }
  }
  return nullptr;
}

MessageRecordPtr ChannelMessages::findNewest(
    const std::function<bool(const MessageRecord&)>& predicate) const {
  for (const auto* list : {&after_.items(), &messageList_, &before_.items()}) {
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      if (predicate(**it)) return *it;
    }
  }
  return nullptr;
}

bool ChannelMessages::hasPresent() const {
  // The present is at hand when after_ is filled up to its boundary, or when nothing newer lies
  // beyond the window.
  return (!after_.empty() && after_.reachedBoundary()) || !hasMoreAfter_;
}

bool ChannelMessages::hasBeforeCached(Snowflake id) const {
  // True only when `id` is the window's first message and older messages wait in before_;
  // hasAfterCached mirrors this at the bottom.
  return !messageList_.empty() && messageList_.front()->id() == id && !before_.empty();
}

bool ChannelMessages::hasAfterCached(Snowflake id) const {
  return !messageList_.empty() && messageList_.back()->id() == id && !after_.empty();
}

bool ChannelMessages::canReuse(const MessageRecord& existing, const boost::json::value& payload) {
  const RecordReader reader(payload, "Message");
  const auto edited = reader.time("edited_timestamp").optional();
  // An edit newer than the held one, or any edit when the held record has none, forces a new
  // record.
  if (edited && (!existing.editedTimestamp() || *edited > *existing.editedTimestamp())) {
    return false;
  }
  if (reader.string("content").valueOr("") != existing.content()) return false;
  const auto embeds = reader.array("embeds");
  static const boost::json::array kNone;
  // A payload without embeds compares as an empty array.
  const boost::json::value given(embeds.hasValue() ? *embeds.value() : kNone);
  return sameIgnoringIds(given, boost::json::value(existing.embeds()));
}

MessageRecordPtr ChannelMessages::recordFor(const boost::json::value& payload,
                                            const RecordContext& context) const {
  if (const auto id = payloadId(payload)) {
    // A held record, from the window or a buffer, is returned as the same pointer when the payload
    // brings nothing new.
    if (auto held = get(*id, true); held && canReuse(*held, payload)) return held;
  }
  return std::make_shared<const MessageRecord>(MessageRecord::fromJson(payload, context));
}

ChannelMessages ChannelMessages::next() const {
  // The copy shares the record pointers; only version_ changes here, and every public operation
  // below works on such a copy.
  ChannelMessages copy = *this;
  ++copy.version_;
  return copy;
}

void ChannelMessages::setWindow(std::vector<MessageRecordPtr> records) {
  messageList_ = std::move(records);
  messageIndex_.assign(messageList_);
}

void ChannelMessages::truncateTopInPlace(std::size_t keep) {
  if (messageList_.size() <= keep) return;
  const auto surplus = static_cast<std::ptrdiff_t>(messageList_.size() - keep);
  // Example: 120 messages with keep 50 move the oldest 70 to before_, in order.
  std::vector<MessageRecordPtr> cut(messageList_.begin(), messageList_.begin() + surplus);
  for (const auto& message : cut) messageIndex_.erase(message->id());
  messageList_.erase(messageList_.begin(), messageList_.begin() + surplus);
  // The buffer is told whether nothing older lies beyond these messages; after the cut the window
  // has older history, hence the flag.
  before_.cache(std::move(cut), !hasMoreBefore_);
  hasMoreBefore_ = true;
}

void ChannelMessages::truncateBottomInPlace(std::size_t keep) {
  if (messageList_.size() <= keep) return;
  const auto first = messageList_.begin() + static_cast<std::ptrdiff_t>(keep);
  std::vector<MessageRecordPtr> cut(first, messageList_.end());
  for (const auto& message : cut) messageIndex_.erase(message->id());
  messageList_.erase(first, messageList_.end());
  after_.cache(std::move(cut), !hasMoreAfter_);
  hasMoreAfter_ = true;
}

void ChannelMessages::truncateInPlace(bool afterOlderLoad, bool afterNewerLoad) {
  // Nothing is trimmed at or below the threshold; otherwise the end away from the load is cut: the
  // newest after an older load, the oldest after a newer one.
  if (messageList_.size() <= TRUNCATE_THRESHOLD) return;
  if (afterOlderLoad) {
    truncateBottomInPlace(TRUNCATE_KEEP);
  } else if (afterNewerLoad) {
    truncateTopInPlace(TRUNCATE_KEEP);
  }
}

void ChannelMessages::mergeInPlace(const std::vector<MessageRecordPtr>& records, bool prepend,
                                   bool clearSideBuffer) {
  std::vector<MessageRecordPtr> collected;
  collected.reserve(records.size());
  std::unordered_set<Snowflake> seen;
  for (const auto& record : records) {
    // A page may repeat a message; it enters the window once.
    if (records.size() > 1 && !seen.insert(record->id()).second) continue;
    // An id already in the window is replaced where it stands and is not inserted again.
    if (messageIndex_.contains(record->id())) {
      replaceInPlace(record->id(), record);
      continue;
    }
    // It is removed from both buffers so that a message never sits in two places.
    before_.remove(record->id());
    after_.remove(record->id());
    collected.push_back(record);
  }
  // Clearing applies to the side the page joins: before_ when prepending, after_ when appending.
  if (clearSideBuffer) (prepend ? before_ : after_).clear();
  for (const auto& record : collected) messageIndex_.put(record);
  // New records go in as one block: window [5, 6] with the prepended page [3, 4, 5] replaces 5 and
  // becomes [3, 4, 5, 6].
  messageList_.insert(prepend ? messageList_.begin() : messageList_.end(), collected.begin(),
                      collected.end());
}

bool ChannelMessages::replaceInPlace(Snowflake id, const MessageRecordPtr& record) {
  if (messageIndex_.contains(id)) {
    const auto it = std::find_if(messageList_.begin(), messageList_.end(),
                                 [id](const MessageRecordPtr& m) { return m->id() == id; });
    *it = record;
    messageIndex_.erase(id);
    messageIndex_.put(record);
    return true;
  }
  // Outside the window, the buffers are tried, before_ then after_; the result is false when the
  // id is nowhere.
  return before_.replace(id, record) || after_.replace(id, record);
}

void ChannelMessages::removeInPlace(Snowflake id) {
  // A removed revealed message passes the mark to its follower in the window, or clears it.
  if (revealedMessageId_ == id) {
    const auto following = getAfter(id);
    revealedMessageId_ = following ? std::optional(following->id()) : std::nullopt;
  }
  if (messageIndex_.erase(id)) {
    std::erase_if(messageList_, [id](const MessageRecordPtr& m) { return m->id() == id; });
  }
  before_.remove(id);
  after_.remove(id);
}

ChannelMessages ChannelMessages::truncateTop(std::size_t keep) const {
  auto result = next();
  result.truncateTopInPlace(keep);
  return result;
}

ChannelMessages ChannelMessages::truncateBottom(std::size_t keep) const {
  auto result = next();
  result.truncateBottomInPlace(keep);
  return result;
}

ChannelMessages ChannelMessages::truncate(bool afterOlderLoad, bool afterNewerLoad) const {
  auto result = next();
  result.truncateInPlace(afterOlderLoad, afterNewerLoad);
  return result;
}

ChannelMessages ChannelMessages::mergeInto(const std::vector<MessageRecordPtr>& records,
                                           bool prepend, bool clearSideBuffer) const {
  auto result = next();
  result.mergeInPlace(records, prepend, clearSideBuffer);
  return result;
}

ChannelMessages ChannelMessages::receiveMessage(const MessageRecordPtr& message, bool atBottom,
                                                std::size_t keep) const {
  auto result = next();
  // The service's copy of a message the user sent replaces the pending one where it stands.
  if (const auto& nonce = message->nonce()) {
    if (const auto pendingId = Snowflake::parse(*nonce)) {
      const auto pending = get(*pendingId, true);
      if (pending && pending->author()->id() == message->author()->id()) {
        // A copy that already arrived by another way (a load) must not stay beside it.
        if (*pendingId != message->id()) result.removeInPlace(message->id());
        // This runs after the removal; in the other order, the removal would drop this
        // replacement, which carries the same id.
        result.replaceInPlace(*pendingId, message);
        return result;
      }
    }
  }
  if (hasMoreAfter_) {
    // The user reads older history: the message is not at hand, so neither is the present.
    result.after_.setBoundary(false);
    return result;
  }
  // Otherwise the message joins the window's bottom; when the view is at the bottom, the oldest
  // messages are trimmed down to `keep`.
  result.mergeInPlace({message}, false, false);
  if (atBottom) {
    result.truncateTopInPlace(keep);
  } else if (result.messageList_.size() > TRUNCATE_THRESHOLD) {
    // Counted after the merge: a window scrolled up never holds more than the threshold.
    result.truncateBottomInPlace(keep);
  }
  return result;
}

ChannelMessages ChannelMessages::loadStart(const std::optional<JumpRequest>& jump) const {
  auto result = next();
  result.loadingMore_ = true;
  result.jumped_ = jump.has_value();
  result.jumpedToPresent_ = jump && jump->present;
  result.jumpTargetId_ = jump ? jump->messageId : std::nullopt;
  result.jumpTargetOffset_ = jump ? jump->offset.value_or(0) : 0;
  result.jumpReturnTargetId_ = jump ? jump->returnMessageId : std::nullopt;
  // The view waits for the page instead of showing the old window.
  if (jump) result.ready_ = false;
  return result;
}

ChannelMessages ChannelMessages::loadComplete(const LoadResult& load) const {
  auto result = next();
  // The page's messages are reversed before use.
  std::vector<MessageRecordPtr> page(load.newMessages.rbegin(), load.newMessages.rend());
  // A load counts as a side load only when it extends a ready window without a jump; any other
  // load replaces the window and empties both buffers.
  const bool sideLoad = (load.isBefore || load.isAfter) && !load.jump && ready_;
  if (sideLoad) {
    // The page replaces the buffer on its own side, and then the opposite end is trimmed.
    result.mergeInPlace(page, load.isBefore, true);
    result.truncateInPlace(load.isBefore, load.isAfter);
  } else {
    // Drop repeated ids the same way a merge would.
    std::unordered_set<Snowflake> seen;
    std::erase_if(page,
                  [&seen](const MessageRecordPtr& m) { return !seen.insert(m->id()).second; });
    result.setWindow(std::move(page));
    result.before_.clear();
    result.after_.clear();
  }
  result.ready_ = true;
  result.loadingMore_ = false;
  result.error_ = false;
  const auto& jump = load.jump;
  result.jumpType_ = jump && jump->jumpType ? *jump->jumpType : std::string(JumpTypes::ANIMATED);
  result.jumpFlash_ = jump && jump->flash.value_or(false);
  result.jumped_ = jump.has_value();
  result.jumpedToPresent_ = jump && jump->present;
  result.jumpTargetId_ = jump ? jump->messageId : std::nullopt;
  // The offset counts only when there is a target message.
  result.jumpTargetOffset_ = jump && jump->messageId && jump->offset ? *jump->offset : 0;
  // Each jump gets a new sequence number, so two jumps to the same message still differ.
  if (jump) ++result.jumpSequenceId_;
  result.jumpReturnTargetId_ = jump ? jump->returnMessageId : std::nullopt;
  // A side load says nothing about the far side: that flag stays (as trimming left it).
  if (!(load.isAfter && !jump)) result.hasMoreBefore_ = load.hasMoreBefore;
  if (!(load.isBefore && !jump)) result.hasMoreAfter_ = load.hasMoreAfter;
  return result;
}

ChannelMessages ChannelMessages::loadFromCache(bool older, std::size_t limit) const {
  auto result = next();
  auto& buffer = older ? result.before_ : result.after_;
  auto taken = buffer.take(limit);
  result.mergeInPlace(taken, older, false);
  // More remains on that side while the buffer still holds messages or has never reached its
  // boundary.
  const bool more = !buffer.empty() || !buffer.reachedBoundary();
  (older ? result.hasMoreBefore_ : result.hasMoreAfter_) = more;
  result.ready_ = true;
  result.loadingMore_ = false;
  result.truncateInPlace(older, !older);
  return result;
}

ChannelMessages ChannelMessages::jumpToPresent(std::size_t limit) const {
  auto result = next();
  // The window and the after buffer together run up to the present; the newest `limit` of them
  // are shown and the rest is kept above. (Taking the window only from the after buffer would
  // show nothing when that buffer is empty or short.)
  std::vector<MessageRecordPtr> all = std::move(result.messageList_);
  const auto newer = result.after_.takeAll();
  result.after_.clear();
  all.insert(all.end(), newer.begin(), newer.end());
  // Example: 30 in the window, 40 after, limit 50: 70 in all, split 20; the newest 50 are shown,
  // and the older 20 go to before_.
  const auto split = static_cast<std::ptrdiff_t>(all.size() > limit ? all.size() - limit : 0);
  result.setWindow(std::vector<MessageRecordPtr>(all.begin() + split, all.end()));
  all.resize(static_cast<std::size_t>(split));
  result.before_.cache(std::move(all));
  result.hasMoreAfter_ = false;
  result.hasMoreBefore_ = !result.before_.empty();
  result.jumped_ = true;
  result.jumpedToPresent_ = true;
  result.jumpTargetId_.reset();
  result.jumpTargetOffset_ = 0;
  result.jumpFlash_ = false;
  result.jumpReturnTargetId_.reset();
  ++result.jumpSequenceId_;
  result.ready_ = true;
  result.loadingMore_ = false;
  return result;
}

ChannelMessages ChannelMessages::jumpToMessage(Snowflake id, bool flash, std::optional<int> offset,
                                               std::optional<Snowflake> returnId,
                                               std::optional<std::string> jumpType) const {
  auto result = next();
  // Only jump fields change; no page is loaded and the window stays as it is.
  result.jumped_ = true;
  result.jumpedToPresent_ = false;
  result.jumpType_ = jumpType ? std::move(*jumpType) : std::string(JumpTypes::ANIMATED);
  result.jumpTargetId_ = id;
  result.jumpTargetOffset_ = offset.value_or(0);
  ++result.jumpSequenceId_;
  result.jumpFlash_ = flash;
  result.jumpReturnTargetId_ = returnId;
  result.ready_ = true;
  result.loadingMore_ = false;
  return result;
}

ChannelMessages ChannelMessages::reset(const std::vector<MessageRecordPtr>& records) const {
  auto result = next();
  // Flags and jump state are kept.
  result.setWindow(records);
  result.before_.clear();
  result.after_.clear();
  return result;
}

ChannelMessages ChannelMessages::update(
    Snowflake id, const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn) const {
  auto result = next();
  // `fn` receives the held record from the window or a buffer, and its result takes the same
  // place; an unknown id still yields a copy with a new version.
  if (const auto held = get(id, true)) result.replaceInPlace(id, fn(held));
  return result;
}

ChannelMessages ChannelMessages::remove(Snowflake id) const {
  auto result = next();
  result.removeInPlace(id);
  return result;
}

ChannelMessages ChannelMessages::removeMany(const std::vector<Snowflake>& ids) const {
  auto result = next();
  for (const auto id : ids) result.removeInPlace(id);
  return result;
}

ChannelMessages ChannelMessages::withReady(bool ready) const {
  // Each with* call bumps the version even when the value does not change.
  auto result = next();
  result.ready_ = ready;
  return result;
}

ChannelMessages ChannelMessages::withLoadingMore(bool loading) const {
  auto result = next();
  result.loadingMore_ = loading;
  return result;
}

ChannelMessages ChannelMessages::withError(bool error) const {
  auto result = next();
  result.error_ = error;
  return result;
}

ChannelMessages ChannelMessages::withRevealedMessageId(std::optional<Snowflake> id) const {
  auto result = next();
  result.revealedMessageId_ = id;
  return result;
}

ChannelMessages ChannelMessages::clearJumpTarget() const {
  auto result = next();
  // Only the target id and jumped_ are cleared; offset, flash and return target stay.
  result.jumpTargetId_.reset();
  result.jumped_ = false;
  return result;
}

ChannelMessages ChannelMessages::clearBuffers() const {
  auto result = next();
  result.before_.clear();
  result.after_.clear();
  return result;
}

ChannelMessages ChannelMessages::startHydration() const {
  // The window and buffers stay, and the error is cleared while the channel reloads.
  auto result = next();
  result.loadingMore_ = true;
  result.ready_ = false;
  result.error_ = false;
  return result;
}

}  // namespace nerix
