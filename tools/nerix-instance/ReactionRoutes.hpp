#pragma once

#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "ModelEditor.hpp"
#include "RouteAccess.hpp"

namespace nerix::instance {

// Reactions on messages: adding one's own, removing one's own or (with MANAGE_MESSAGES) another
// user's, listing who reacted with an emoji, and clearing one emoji or every reaction.
class ReactionRoutes {
 public:
  ReactionRoutes(InstanceModel& model, ModelEditor& editor);

  // Add these before the channel routes: their paths lie below a message's path.
  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse addReaction(const ApiCall& call);
  ApiResponse removeReaction(const ApiCall& call);
  ApiResponse reactionUsers(const ApiCall& call);
  ApiResponse removeEmoji(const ApiCall& call);
  ApiResponse removeAll(const ApiCall& call);

  // The message named by the second path parameter in a channel the caller can read, with
  // READ_MESSAGE_HISTORY in a guild: 404 UNKNOWN_MESSAGE.
  const Message& readableMessage(const ApiCall& call, const Channel& channel) const;
  // 403 MISSING_PERMISSIONS unless the caller may manage the channel's messages (never in a
  // private channel).
  void requireManageMessages(const ApiCall& call, const Channel& channel) const;
  // The emoji of the third path parameter: a standard emoji's name, or a custom emoji's name,
  // ":" and id, percent-encoded. 400 UNKNOWN_EMOJI when it can't be read.
  ReactionEmoji emojiParam(const ApiCall& call, const Channel& channel) const;

  InstanceModel& model_;
  ModelEditor& editor_;
  RouteAccess access_;
};

}  // namespace nerix::instance
