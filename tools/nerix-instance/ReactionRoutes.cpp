/*
 * Serves the reaction routes on a message: adding or removing one user's reaction, listing the
 * users behind one emoji, and clearing one emoji or all reactions. The path parameters are the
 * channel (0), the message (1), the emoji (2) and the user (3). Every handler first gets a
 * readable channel, then the message through readableMessage, which needs READ_MESSAGE_HISTORY in
 * a guild. Handlers that take an emoji then turn the segment into a ReactionEmoji with emojiParam.
 * Routes that change other users' reactions also need MANAGE_MESSAGES, and every change goes
 * through ModelEditor.
 */
#include "ReactionRoutes.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "Permissions.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::size_t kDefaultUserLimit = 25;
constexpr std::size_t kMaxUserLimit = 100;
constexpr std::size_t kMaxEmojiLength = 100;

int emojiHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent-encoded path segment decoded; nothing for a malformed escape.
std::optional<std::string> decodeSegment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // A "%" needs two hex digits after it. Otherwise the whole segment is rejected.
    if (i + 2 >= segment.size()) return std::nullopt;
    const int high = emojiHexDigit(segment[i + 1]);
    const int low = emojiHexDigit(segment[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

[[noreturn]] void unknownEmoji() {
  failWith(400, "UNKNOWN_EMOJI", "Unknown emoji");
}

}  // namespace

ReactionRoutes::ReactionRoutes(InstanceModel& model, ModelEditor& editor)
    : model_(model), editor_(editor), access_(model) {}

void ReactionRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (ReactionRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  // These patterns differ in segment count, so matchPath keeps them apart however they are
  // ordered.
  add("DELETE", "/channels/*/messages/*/reactions", &ReactionRoutes::removeAll);
  add("GET", "/channels/*/messages/*/reactions/*", &ReactionRoutes::reactionUsers);
  add("DELETE", "/channels/*/messages/*/reactions/*", &ReactionRoutes::removeEmoji);
  add("PUT", "/channels/*/messages/*/reactions/*/*", &ReactionRoutes::addReaction);
  add("DELETE", "/channels/*/messages/*/reactions/*/*", &ReactionRoutes::removeReaction);
}

const Message& ReactionRoutes::readableMessage(const ApiCall& call, const Channel& channel) const {
  // Private channels need no permission to read a message.
  if (channel.guildId) {
    if (const Guild* guild = model_.guild(*channel.guildId)) {
      access_.require(call, *guild, permission::kReadMessageHistory, &channel);
    }
  }
  const auto id = parseSnowflake(call.params.at(1));
  const Message* found = id ? model_.message(channel.id, *id) : nullptr;
  if (found == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  return *found;
}

void ReactionRoutes::requireManageMessages(const ApiCall& call, const Channel& channel) const {
  const Guild* guild = channel.guildId ? model_.guild(*channel.guildId) : nullptr;
  // Outside a guild nobody holds MANAGE_MESSAGES, so these routes always answer 403 there.
  if (guild == nullptr) failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  access_.require(call, *guild, permission::kManageMessages, &channel);
}

// Reads the emoji as "name" for a Unicode emoji or "name:id" for a custom one, split at the last
// colon. For example, "party:123" gives the name "party" and the id 123. "party:" fails because
// its id does not parse.
ReactionEmoji ReactionRoutes::emojiParam(const ApiCall& call, const Channel& channel) const {
  const auto text = decodeSegment(call.params.at(2));
  if (!text || text->empty() || text->size() > kMaxEmojiLength) unknownEmoji();
  ReactionEmoji emoji;
  const auto colon = text->rfind(':');
  if (colon == std::string::npos) {
    emoji.name = *text;
    return emoji;
  }
  emoji.name = text->substr(0, colon);
  emoji.id = parseSnowflake(std::string_view(*text).substr(colon + 1));
  // An empty name or a second colon, as in "a:b:1", is rejected.
  if (!emoji.id || emoji.name.empty() || emoji.name.find(':') != std::string::npos) {
    unknownEmoji();
  }
  // A custom emoji of a guild the instance knows takes its stored name and animation.
  const auto adopt = [&](const Guild& guild) {
    for (const Emoji& known : guild.emojis) {
      if (known.id != *emoji.id) continue;
      emoji.name = known.name;
      emoji.animated = known.animated;
      return true;
    }
    return false;
  };
  // The channel's own guild is searched first, then the guilds of the caller. An id found in
  // neither keeps the name from the path and the default animation flag.
  if (const Guild* own = channel.guildId ? model_.guild(*channel.guildId) : nullptr;
      own == nullptr || !adopt(*own)) {
    for (const Guild* guild : model_.guildsOf(call.user->id)) {
      if (adopt(*guild)) break;
    }
  }
  return emoji;
}

ApiResponse ReactionRoutes::addReaction(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = readableMessage(call, channel);
  const ReactionEmoji emoji = emojiParam(call, channel);
  // Reactions are added only as oneself.
  if (access_.userParam(call, 3) != call.user->id) {
    failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
  }
  // A new emoji on the message needs ADD_REACTIONS; joining an existing one does not.
  if (message.reaction(emoji) == nullptr && channel.guildId) {
    if (const Guild* guild = model_.guild(*channel.guildId)) {
      access_.require(call, *guild, permission::kAddReactions, &channel);
    }
  }
  editor_.addReaction(channel.id, message.id, call.user->id, emoji);
  return noContent();
}

ApiResponse ReactionRoutes::removeReaction(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = readableMessage(call, channel);
  const ReactionEmoji emoji = emojiParam(call, channel);
  const Snowflake target = access_.userParam(call, 3);
  // Removing one's own reaction needs no further permission. Removing another user's reaction
  // needs MANAGE_MESSAGES.
  if (target != call.user->id) requireManageMessages(call, channel);
  editor_.removeReaction(channel.id, message.id, target, emoji);
  return noContent();
}

ApiResponse ReactionRoutes::reactionUsers(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = readableMessage(call, channel);
  const ReactionEmoji emoji = emojiParam(call, channel);
  const auto params = parseQuery(call.request.query());
  if (!params) failWith(400, "BAD_REQUEST", "The query string is malformed");
  std::size_t limit = kDefaultUserLimit;
  if (const auto found = params->find("limit"); found != params->end()) {
    const auto value = parseSnowflake(found->second);
    if (!value || *value < 1 || *value > kMaxUserLimit) {
      failField("limit", "NUMBER_TYPE_MAX", "Must be an integer from 1 to 100");
    }
    limit = static_cast<std::size_t>(*value);
  }
  // after is exclusive, and 0 starts the page at the first user.
  Snowflake after = 0;
  if (const auto found = params->find("after"); found != params->end()) {
    const auto value = parseSnowflake(found->second);
    if (!value) failField("after", "SNOWFLAKE_TYPE", "Must be a snowflake");
    after = *value;
  }
  // Users in id order, as the service pages them.
  std::vector<Snowflake> ids;
  // The user ids are copied before sorting, so the message's stored order is left unchanged.
  if (const Reaction* reaction = message.reaction(emoji)) ids = reaction->userIds;
  std::sort(ids.begin(), ids.end());
  json::array users;
  for (const Snowflake id : ids) {
    if (id <= after) continue;
    if (users.size() >= limit) break;
    // Ids with no user in the model are skipped and do not count toward the limit.
    if (const User* user = model_.user(id)) users.push_back(userPayload(*user));
  }
  return jsonResponse(200, users);
}

ApiResponse ReactionRoutes::removeEmoji(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = readableMessage(call, channel);
  const ReactionEmoji emoji = emojiParam(call, channel);
  // Clearing one emoji for every user needs MANAGE_MESSAGES, even when only the caller reacted.
  requireManageMessages(call, channel);
  editor_.removeEmojiReactions(channel.id, message.id, emoji);
  return noContent();
}

ApiResponse ReactionRoutes::removeAll(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const Message& message = readableMessage(call, channel);
  requireManageMessages(call, channel);
  editor_.removeAllReactions(channel.id, message.id);
  return noContent();
}

}  // namespace nerix::instance
