/*
 * Keeps two maps: the active edit of each channel, and the latest edit text of each message. Every
 * change to an active edit's text is also written to the draft map. Because of that, stopping or
 * replacing an edit leaves its text ready for getDraftContent. Mutators notify listeners only when
 * something changed.
 */
#include "stores/MessageEditStore.hpp"

namespace nerix {

// Starting the same message with the same text again is a no-op. Starting another message replaces
// the channel's edit, while the earlier message keeps its draft.
void MessageEditStore::startEditing(Snowflake channelId, Snowflake messageId, std::string content) {
  const auto found = editingStates_.find(channelId);
  if (found != editingStates_.end() && found->second.messageId == messageId &&
      found->second.content == content) {
    return;
  }
  // The draft is written at once, so it already matches the text should the edit later be replaced
  // rather than stopped.
  editingDrafts_.insert_or_assign(messageId, content);
  editingStates_.insert_or_assign(channelId, Editing{messageId, std::move(content)});
  changes_.notifyChanged();
}

void MessageEditStore::stopEditing(Snowflake channelId) {
  const auto found = editingStates_.find(channelId);
  if (found == editingStates_.end()) return;
  // The content can be moved because the state entry is erased right after.
  editingDrafts_.insert_or_assign(found->second.messageId, std::move(found->second.content));
  editingStates_.erase(found);
  changes_.notifyChanged();
}

void MessageEditStore::setEditingContent(Snowflake channelId, Snowflake messageId,
                                         std::string content) {
  const auto found = editingStates_.find(channelId);
  // Text for a message that is not the one being edited in this channel is dropped, as is
  // unchanged text.
  if (found == editingStates_.end() || found->second.messageId != messageId ||
      found->second.content == content) {
    return;
  }
  found->second.content = content;
  editingDrafts_.insert_or_assign(messageId, std::move(content));
  changes_.notifyChanged();
}

std::optional<std::string> MessageEditStore::getEditingContent(Snowflake channelId) const {
  const auto found = editingStates_.find(channelId);
  if (found == editingStates_.end()) return std::nullopt;
  return found->second.content;
}

std::optional<Snowflake> MessageEditStore::getEditingMessageId(Snowflake channelId) const {
  const auto found = editingStates_.find(channelId);
  if (found == editingStates_.end()) return std::nullopt;
  return found->second.messageId;
}

bool MessageEditStore::isEditing(Snowflake channelId, Snowflake messageId) const {
  // When the channel has no edit, the empty optional compares unequal to any id, so this returns
  // false.
  return getEditingMessageId(channelId) == messageId;
}

std::optional<std::string> MessageEditStore::getDraftContent(Snowflake messageId) const {
  const auto found = editingDrafts_.find(messageId);
  if (found == editingDrafts_.end()) return std::nullopt;
  return found->second;
}

void MessageEditStore::clearDraft(Snowflake messageId) {
  // erase reports how many entries were removed; zero means there was no draft and nothing to
  // announce.
  if (editingDrafts_.erase(messageId) == 0) return;
  changes_.notifyChanged();
}

void MessageEditStore::clear() {
  if (editingStates_.empty() && editingDrafts_.empty()) return;
  editingStates_.clear();
  editingDrafts_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
