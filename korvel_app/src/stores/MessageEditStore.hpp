#pragma once

#include <map>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The message being edited in each channel (at most one) with its text, and the unsaved edit
// text of every message whose editing was left: editing it again starts from there.
class MessageEditStore {
 public:
  MessageEditStore() = default;
  MessageEditStore(const MessageEditStore&) = delete;
  MessageEditStore& operator=(const MessageEditStore&) = delete;

  void startEditing(Snowflake channelId, Snowflake messageId, std::string content);
  // Ends the channel's editing; its text stays as the message's edit draft.
  void stopEditing(Snowflake channelId);
  // While that message is being edited.
  void setEditingContent(Snowflake channelId, Snowflake messageId, std::string content);

  std::optional<std::string> getEditingContent(Snowflake channelId) const;
  std::optional<Snowflake> getEditingMessageId(Snowflake channelId) const;
  bool isEditing(Snowflake channelId, Snowflake messageId) const;
  std::optional<std::string> getDraftContent(Snowflake messageId) const;
  void clearDraft(Snowflake messageId);
  // The session ended: no editing and no edit drafts.
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  struct Editing {
    Snowflake messageId;
    std::string content;
  };
  std::map<Snowflake, Editing> editingStates_;
  std::map<Snowflake, std::string> editingDrafts_;
  ChangeNotifier changes_;
};

}  // namespace nerix
