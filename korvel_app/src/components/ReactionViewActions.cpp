#include "components/ReactionViewActions.hpp"

#include "ClientCore.hpp"
#include "actions/ReactionActionCreators.hpp"
#include "lib/NerixError.hpp"
#include "records/MessageReaction.hpp"

namespace nerix::ReactionViewActions {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

namespace {

// The emoji of a reaction action: {"name"} for a standard emoji, {"name", "id"} for a custom one.
ReactionEmoji emojiOf(const object& args, std::string_view action) {
  const auto* emoji = args.if_contains("emoji");
  if (!emoji || !emoji->is_object()) {
    throw ValidationError(std::string(action) + ": emoji must be an object");
  }
  const auto& fields = emoji->get_object();
  ReactionEmoji parsed;
  parsed.name = requireText(fields, action, "name");
  if (parsed.name.empty() || parsed.name.size() > 64) {
    throw ValidationError(std::string(action) + ": emoji name must be 1 to 64 bytes");
  }
  if (fields.contains("id")) parsed.id = requireId(fields, action, "id");
  return parsed;
}

}  // namespace

void addTo(ClientCore& core, const ActionTable& add) {
  add("message.react", [&core](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "message.react");
    const auto channelId = requireId(object, "message.react", "channelId");
    const auto messageId = requireId(object, "message.react", "messageId");
    auto emoji = emojiOf(object, "message.react");
    co_await core.reactionActions().addReaction(channelId, messageId, std::move(emoji));
    co_return ok();
  });
  add("message.unreact", [&core](value args) -> asio::awaitable<value> {
    const auto& object = argumentsOf(args, "message.unreact");
    const auto channelId = requireId(object, "message.unreact", "channelId");
    const auto messageId = requireId(object, "message.unreact", "messageId");
    auto emoji = emojiOf(object, "message.unreact");
    co_await core.reactionActions().removeReaction(channelId, messageId, std::move(emoji));
    co_return ok();
  });
}

}  // namespace nerix::ReactionViewActions
