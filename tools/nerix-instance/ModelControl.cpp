/*
 * Turns one POSTed JSON action into a call on ModelEditor. handle checks the method and parses the
 * body. act picks the editor method by the action name and reads its arguments with the
 * request-body helpers. Any ApiFailure raised while reading fields or editing becomes the
 * response. Results come back as the editor's JSON with status 200, or as noContent() for actions
 * that return nothing.
 */
#include "ModelControl.hpp"

#include <boost/json/parse.hpp>

#include "ApiExchange.hpp"
#include "EntityBodies.hpp"
#include "ErrorBody.hpp"
#include "RequestBody.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

RelationshipType relationshipTypeOf(const json::object& action) {
  const auto* value = action.if_contains("type");
  // A missing or non-integer type becomes 0, which fails the check like any value other than 1, 2
  // or 4; the cast below relies on failField not returning.
  const auto type = value != nullptr && value->is_int64() ? value->get_int64() : 0;
  if (type != 1 && type != 2 && type != 4) {
    failField("type", "BASE_TYPE_CHOICES", "Must be 1 (friend), 2 (block) or 4 (request)");
  }
  return static_cast<RelationshipType>(type);
}

}  // namespace

ModelControl::ModelControl(ModelEditor& editor) : editor_(editor) {}

ApiResponse ModelControl::handle(const ApiRequest& request) {
  if (request.method != "POST") {
    return errorResponse(405, "METHOD_NOT_ALLOWED", "405: Method Not Allowed");
  }
  boost::system::error_code error;
  const json::value action = json::parse(request.body, error);
  // Malformed JSON and valid JSON that is not an object, such as an array, get the same 400.
  if (error || !action.is_object()) {
    return errorResponse(400, "BAD_REQUEST", "The body must be a JSON object");
  }
  try {
    return act(action.get_object());
  } catch (const ApiFailure& failure) {
    return failure.response;
  }
}

ApiResponse ModelControl::act(const json::object& action) {
  // A missing action becomes the empty name, which matches no branch and ends in the Unknown
  // action error.
  const std::string name = optionalString(action, "action").value_or("");
  // Each id goes through requiredId, so a missing or malformed id fails with that field's name
  // before the editor is called.
  const auto id = [&action](std::string_view key) { return requiredId(action, key); };
  if (name == "create_guild") {
    return jsonResponse(200, editor_.createGuild(id("owner_id"), requiredString(action, "name")));
  }
  if (name == "update_guild") {
    return jsonResponse(200, editor_.updateGuild(id("guild_id"), guildPatchFrom(action)));
  }
  if (name == "delete_guild") {
    editor_.deleteGuild(id("guild_id"));
    return noContent();
  }
  if (name == "create_channel") {
    return jsonResponse(200, editor_.createChannel(id("guild_id"), newChannelTypeFrom(action),
                                                   channelPatchFrom(action)));
  }
  if (name == "update_channel") {
    return jsonResponse(200, editor_.updateChannel(id("channel_id"), channelPatchFrom(action)));
  }
  if (name == "delete_channel") {
    return jsonResponse(200, editor_.deleteChannel(id("channel_id")));
  }
  if (name == "add_recipient") {
    editor_.addRecipient(id("channel_id"), id("user_id"));
    return noContent();
  }
  if (name == "remove_recipient") {
    editor_.removeRecipient(id("channel_id"), id("user_id"));
    return noContent();
  }
  if (name == "create_role") {
    return jsonResponse(200, editor_.createRole(id("guild_id"), rolePatchFrom(action)));
  }
  if (name == "update_role") {
    return jsonResponse(200,
                        editor_.updateRole(id("guild_id"), id("role_id"), rolePatchFrom(action)));
  }
  if (name == "delete_role") {
    editor_.deleteRole(id("guild_id"), id("role_id"));
    return noContent();
  }
  if (name == "add_member") {
    return jsonResponse(200,
                        editor_.addMember(id("guild_id"), id("user_id"), memberPatchFrom(action)));
  }
  if (name == "update_member") {
    return jsonResponse(
        200, editor_.updateMember(id("guild_id"), id("user_id"), memberPatchFrom(action)));
  }
  if (name == "remove_member") {
    editor_.removeMember(id("guild_id"), id("user_id"));
    return noContent();
  }
  if (name == "set_user_flags") {
    const auto* flags = action.if_contains("flags");
    // The integer must be non-negative before it is cast to unsigned, so -1 is refused instead of
    // becoming the largest flag value; flags is dereferenced after the check, relying on failField
    // not returning.
    if (flags == nullptr || !flags->is_int64() || flags->as_int64() < 0) {
      failField("flags", "BASE_TYPE_INTEGER", "Must be a non-negative integer");
    }
    editor_.setUserFlags(id("user_id"), static_cast<std::uint64_t>(flags->as_int64()));
    return noContent();
  }
  if (name == "post_message") {
    // Scripted posts pass flags 0; a missing content becomes the empty string and is then checked
    // by the editor like any other content.
    return jsonResponse(200, editor_.postMessage(id("channel_id"), id("author_id"),
                                                 optionalString(action, "content").value_or(""),
                                                 optionalString(action, "nonce"), 0));
  }
  if (name == "edit_message") {
    return jsonResponse(200, editor_.editMessage(id("channel_id"), id("message_id"),
                                                 optionalString(action, "content").value_or("")));
  }
  if (name == "delete_message") {
    editor_.deleteMessage(id("channel_id"), id("message_id"));
    return noContent();
  }
  if (name == "delete_messages") {
    editor_.deleteMessages(id("channel_id"), idList(action, "message_ids"));
    return noContent();
  }
  if (name == "typing") {
    editor_.typing(id("channel_id"), id("user_id"));
    return noContent();
  }
  if (name == "relate") {
    const Snowflake user = id("user_id");
    const Snowflake target = id("target_id");
    const RelationshipType type = relationshipTypeOf(action);
    editor_.relate(user, target, type);
    // A friendship is a request the other side accepts.
    if (type == RelationshipType::Friend) editor_.relate(target, user, type);
    return noContent();
  }
  if (name == "unrelate") {
    // unrelate also clears the other side's relationship, unless that side is a block.
    editor_.unrelate(id("user_id"), id("target_id"));
    return noContent();
  }
  return errorResponse(400, "INVALID_FORM_BODY", "Unknown action");
}

}  // namespace nerix::instance
