/*
 * Registers the page's reaction actions: two that add or take back the user's own reaction, and
 * one that builds the text of a reaction's tooltip. Every handler first checks its JSON arguments
 * (channel id, message id, emoji), so a malformed call throws ValidationError before any request
 * is made. The tooltip handler takes the total count from the locally stored message and fetches
 * only the first few reacting users, then joins the two into one text.
 */
#include "components/ReactionViewActions.hpp"

#include "ClientCore.hpp"
#include "actions/ReactionActionCreators.hpp"
#include "lib/NerixError.hpp"
#include "records/MessageReaction.hpp"
#include "records/MessageRecord.hpp"
#include "records/UserRecord.hpp"
#include "stores/MessageStore.hpp"
#include "stores/ReactionTooltip.hpp"

namespace nerix::ReactionViewActions {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

namespace {

// The emoji of a reaction action: {"name"} for a standard emoji, {"name", "id"} for a custom one.
ReactionEmoji emojiOf(const object& args, std::string_view action) {
  // A missing "emoji" key and an "emoji" that is not an object are both refused in the same way.
  const auto* emoji = args.if_contains("emoji");
  if (!emoji || !emoji->is_object()) {
    throw ValidationError(std::string(action) + ": emoji must be an object");
  }
  const auto& fields = emoji->get_object();
  ReactionEmoji parsed;
  parsed.name = requireText(fields, action, "name");
  // The limit is in bytes, not characters, so a multi-byte emoji uses several of the 64.
  if (parsed.name.empty() || parsed.name.size() > 64) {
    throw ValidationError(std::string(action) + ": emoji name must be 1 to 64 bytes");
  }
  // Without "id" the emoji counts as a standard one; an "id" key that is not a valid id throws
  // through requireId.
  if (fields.contains("id")) parsed.id = requireId(fields, action, "id");
  return parsed;
}

// The names a tooltip shows before it counts the others.
constexpr int TOOLTIP_NAMES = 3;

}  // namespace

void addTo(ClientCore& core, const ActionTable& add) {
  // The user's own reaction, added or taken back.
  for (const auto& [name, adds] : {std::pair{"message.react", true}, {"message.unreact", false}}) {
    // Each registered handler captures its own copy of the action name and the adds flag, so one
    // loop body serves both "message.react" and "message.unreact".
    add(name, [&core, action = std::string(name), adds](value args) -> asio::awaitable<value> {
      const auto& object = argumentsOf(args, action);
      const auto channelId = requireId(object, action, "channelId");
      const auto messageId = requireId(object, action, "messageId");
      auto emoji = emojiOf(object, action);
      if (adds) {
        co_await core.reactionActions().addReaction(channelId, messageId, std::move(emoji));
      } else {
        co_await core.reactionActions().removeReaction(channelId, messageId, std::move(emoji));
      }
      co_return ok();
    });
  }
  // Who reacted, for the reaction's tooltip: the first few names and how many others.
  add("message.reactionUsers", [&core](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "message.reactionUsers");
    const auto channelId = requireId(object, "message.reactionUsers", "channelId");
    const auto messageId = requireId(object, "message.reactionUsers", "messageId");
    auto emoji = emojiOf(object, "message.reactionUsers");
    // The count stays 0 when the message is not in the store or has no reaction with this emoji;
    // if several reactions match, the last one wins.
    std::int64_t count = 0;
    if (const auto message = core.messages().getMessage(channelId, messageId)) {
      for (const auto& reaction : message->reactions()) {
        if (reaction.emoji == emoji) count = reaction.count;
      }
    }
    // At most TOOLTIP_NAMES users are asked for, so the names stay few while the count can be much
    // larger.
    const auto users = co_await core.reactionActions().fetchReactionUsers(channelId, messageId,
                                                                          emoji, TOOLTIP_NAMES);
    std::vector<std::string> names;
    for (const auto& user : users) names.push_back(user->displayName());
    // The max keeps the count from falling below the names shown: for example, an unloaded message
    // gives 0, two fetched names give 2, and the tooltip counts 2.
    co_return boost::json::object{
        {"text", reactionTooltipText(emoji.name, names,
                                     std::max(count, static_cast<std::int64_t>(names.size())))}};
  });
}

}  // namespace nerix::ReactionViewActions
