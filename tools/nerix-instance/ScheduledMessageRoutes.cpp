/*
 * Serves the four scheduled-message routes, all of them behind a session. schedule checks the
 * caller's staff flag, read access, a text channel type and the guild's send and attach
 * permissions. It then reads the message with readNewMessage and has setTime turn the body's local
 * time and zone into Unix milliseconds through utcOfLocal before the model stores it. list, update
 * and cancel only see the caller's own messages, since ownMessage answers 404 for any other.
 * payloadOf is the single answer shape and always reports status "pending".
 */
#include "ScheduledMessageRoutes.hpp"

#include <boost/json/array.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "NewMessage.hpp"
#include "Permissions.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// This is the lowest bit of a user's flags; schedule refuses callers without it.
constexpr std::uint64_t kStaffFlag = 1;

// Gives milliseconds since the epoch from the model's clock, the same unit as scheduledAtMs, so
// the two can be compared directly.
std::int64_t nowMs(const InstanceModel& model) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             model.clock().now().time_since_epoch())
      .count();
}

// A zone name as the system's zone database spells them: letters, digits, "_", "+", "-" and "/"
// between parts; never a path that leaves the database.
bool plausibleZone(const std::string& zone) {
  // Length, a leading "/" and any ".." are refused before the file test, so the name cannot point
  // outside the zone directory; "../etc/passwd" fails here.
  if (zone.empty() || zone.size() > 64 || zone.front() == '/' ||
      zone.find("..") != std::string::npos) {
    return false;
  }
  for (const char c : zone) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '+' || c == '-' || c == '/';
    if (!ok) return false;
  }
  // The name must also be a regular file under /usr/share/zoneinfo: "Europe/Berlin" passes where
  // zone data is installed, while a directory name such as "Europe" does not.
  return std::filesystem::is_regular_file(std::filesystem::path("/usr/share/zoneinfo") / zone);
}

}  // namespace

ScheduledMessageRoutes::ScheduledMessageRoutes(InstanceModel& model)
    : model_(model), access_(model) {}

void ScheduledMessageRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (ScheduledMessageRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  // This "*" is the channel id, read by readableChannel as parameter 0; the later "*"s are
  // scheduled-message ids read by ownMessage.
  add("POST", "/channels/*/messages/schedule", &ScheduledMessageRoutes::schedule);
  add("GET", "/users/@me/scheduled-messages", &ScheduledMessageRoutes::list);
  add("PATCH", "/users/@me/scheduled-messages/*", &ScheduledMessageRoutes::update);
  add("DELETE", "/users/@me/scheduled-messages/*", &ScheduledMessageRoutes::cancel);
}

std::optional<std::int64_t> ScheduledMessageRoutes::utcOfLocal(const std::string& localAt,
                                                               const std::string& timezone) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // Each %n stores how many characters were read so far, and the second runs only when seconds are
  // present. "2030-01-02T03:04" gives read 5 and consumed 16, and "2030-01-02T03:04:05" gives 6
  // and 19. A trailing "Z" leaves consumed one short of the size, so the text is refused.
  const int read = std::sscanf(localAt.c_str(), "%4d-%2d-%2dT%2d:%2d%n:%2d%n", &year, &month, &day,
                               &hour, &minute, &consumed, &second, &consumed);
  if (read < 5 || static_cast<std::size_t>(consumed) != localAt.size()) return std::nullopt;
  // The zone is tested here too, before TZ is touched, so TZ is only ever set to a name that
  // passed plausibleZone.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
      !plausibleZone(timezone)) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // The value -1 lets mktime decide from the zone's rules whether summer time applies at that
  // local time.
  parts.tm_isdst = -1;
  // mktime reads the zone from TZ; the instance answers one request at a time.
  const char* previous = std::getenv("TZ");
  const std::optional<std::string> saved = previous ? std::optional(previous) : std::nullopt;
  ::setenv("TZ", timezone.c_str(), 1);
  ::tzset();
  const std::time_t seconds = std::mktime(&parts);
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // mktime answers -1 when it cannot represent the time.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // Example: "2030-01-01T00:00" in "UTC" gives 1893456000 seconds, so the result is 1893456000000
  // ms.
  return static_cast<std::int64_t>(seconds) * 1000;
}

void ScheduledMessageRoutes::setTime(ScheduledMessage& message, const json::object& body) const {
  const auto localAt = optionalString(body, "scheduled_local_at");
  const auto timezone = optionalString(body, "timezone");
  // Both fields are required on every call, including each PATCH.
  if (!localAt) failField("scheduled_local_at", "BASE_TYPE_REQUIRED", "This field is required");
  if (!timezone) failField("timezone", "BASE_TYPE_REQUIRED", "This field is required");
  const auto at = utcOfLocal(*localAt, *timezone);
  if (!at) failField("scheduled_local_at", "INVALID_TIMESTAMP", "Not a time in a known zone");
  // A time equal to now is refused, just like one in the past.
  if (*at <= nowMs(model_)) {
    failField("scheduled_local_at", "INVALID_TIMESTAMP", "Must lie in the future");
  }
  message.scheduledAtMs = *at;
  message.localAt = *localAt;
  message.timezone = *timezone;
}

json::object ScheduledMessageRoutes::payloadOf(const ScheduledMessage& message) const {
  // Every scheduled message is reported as pending with no reason or invalidation time. "payload"
  // is the message body as sent, including update's edits.
  return json::object{{"id", idText(message.id)},
                      {"channel_id", idText(message.channelId)},
                      {"scheduled_at", isoTimeOfMs(message.scheduledAtMs)},
                      {"scheduled_local_at", message.localAt},
                      {"timezone", message.timezone},
                      {"payload", message.message.body},
                      {"status", "pending"},
                      {"status_reason", nullptr},
                      {"created_at", isoTimeOfMs(message.createdAtMs)},
                      {"invalidated_at", nullptr}};
}

ApiResponse ScheduledMessageRoutes::schedule(const ApiCall& call) {
  if ((call.user->flags & kStaffFlag) == 0) {
    failWith(403, "MISSING_PERMISSIONS", "Scheduling messages is for staff accounts");
  }
  // A channel the caller cannot read ends in 404 or 403 here, before any other check on it.
  const Channel& channel = access_.readableChannel(call, 0);
  if (!holdsMessages(channel.type)) {
    failWith(400, "CANNOT_SEND_MESSAGES_IN_NON_TEXT_CHANNEL",
             "Cannot send messages in a non-text channel");
  }
  // Private channels have no guild, so only read access is checked for them.
  const Guild* guild = channel.guildId ? model_.guild(*channel.guildId) : nullptr;
  if (guild != nullptr) access_.require(call, *guild, permission::kSendMessages, &channel);
  ScheduledMessage scheduled;
  // The message and its body come from the request; setTime below reads scheduled_local_at and
  // timezone from that same body.
  scheduled.message = readNewMessage(model_, call.request, channel, *call.user);
  const NewMessage& message = scheduled.message;
  // The attach permission is needed only when the message carries attachments.
  if (guild != nullptr && !message.attachments.empty()) {
    access_.require(call, *guild, permission::kAttachFiles, &channel);
  }
  if (message.content.empty() && message.attachments.empty() && message.stickerIds.empty()) {
    failWith(400, "CANNOT_SEND_EMPTY_MESSAGE", "Cannot send an empty message");
  }
  setTime(scheduled, message.body);
  scheduled.channelId = channel.id;
  scheduled.authorId = call.user->id;
  scheduled.createdAtMs = nowMs(model_);
  // The answer is built from what addScheduledMessage returns, since the local value has been
  // moved from.
  return jsonResponse(200, payloadOf(model_.addScheduledMessage(std::move(scheduled))));
}

ApiResponse ScheduledMessageRoutes::list(const ApiCall& call) {
  json::array out;
  // Every scheduled message in the model is scanned, and only those the caller wrote are kept.
  for (const auto& [id, message] : model_.scheduledMessages()) {
    if (message.authorId == call.user->id) out.push_back(payloadOf(message));
  }
  return jsonResponse(200, out);
}

ScheduledMessage& ScheduledMessageRoutes::ownMessage(const ApiCall& call) {
  // A path part that does not parse as a snowflake is treated like an unknown id and gets the same
  // 404.
  const auto id = parseSnowflake(call.params.at(0));
  ScheduledMessage* message = id ? model_.mutableScheduledMessage(*id) : nullptr;
  // Another user's scheduled message does not exist for the caller.
  if (message == nullptr || message->authorId != call.user->id) {
    failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  }
  return *message;
}

ApiResponse ScheduledMessageRoutes::update(const ApiCall& call) {
  ScheduledMessage& message = ownMessage(call);
  const json::object body = jsonBody(call.request);
  // Edits go to a copy that is written back only at the end, so a failed time or content check
  // leaves the stored message as it was.
  ScheduledMessage changed = message;
  setTime(changed, body);
  if (const auto content = optionalString(body, "content")) {
    // Clearing the content is allowed only when the message keeps attachments or stickers.
    if (content->empty() && changed.message.attachments.empty() &&
        changed.message.stickerIds.empty()) {
      failWith(400, "CANNOT_SEND_EMPTY_MESSAGE", "Cannot send an empty message");
    }
    changed.message.content = *content;
    changed.message.body["content"] = *content;
  }
  // The body is updated alongside the fields, so payloadOf's "payload" shows the new time and
  // zone.
  changed.message.body["scheduled_local_at"] = changed.localAt;
  changed.message.body["timezone"] = changed.timezone;
  message = std::move(changed);
  return jsonResponse(200, payloadOf(message));
}

ApiResponse ScheduledMessageRoutes::cancel(const ApiCall& call) {
  // ownMessage answers 404 before anything is removed.
  model_.removeScheduledMessage(ownMessage(call).id);
  return noContent();
}

}  // namespace nerix::instance
