/*
 * Serves the pin routes for a channel: listing its pinned messages in pages, and pinning or
 * unpinning one message. Each handler first gets a readable channel from RouteAccess, taken from
 * path parameter 0. pin and unpin share pinTarget, which checks the channel type and the right to
 * pin, then finds the message from path parameter 1, before ModelEditor makes the change. The list
 * handler filters and pages the pinned messages that InstanceModel returns.
 */
#include "PinRoutes.hpp"

#include <boost/json/array.hpp>
#include <cstdio>
#include <ctime>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "Permissions.hpp"
#include "QueryString.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

constexpr std::size_t kDefaultPinLimit = 50;
constexpr std::size_t kMaxPinLimit = 50;

// Unix milliseconds of an ISO-8601 UTC time as the instance writes them
// ("2024-01-02T03:04:05.678Z"; the fraction and a "+00:00" zone are accepted too).
std::optional<std::int64_t> parseIsoTime(const std::string& text) {
  // Parses Unix milliseconds from an ISO-8601 UTC time. %n records how many characters the date
  // and time used, so the fraction and the zone can be read from what remains.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(consumed));
  std::int64_t millis = 0;
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      // Only the first three fraction digits count and further digits are skipped. For example,
      // ".1234" gives 123 ms.
      if (digits < 3) millis = millis * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    if (digits == 0) return std::nullopt;
    // A short fraction is scaled up to milliseconds. For example, ".5" gives digits 1 and millis
    // 5, which becomes 500.
    for (; digits < 3; ++digits) millis *= 10;
  }
  // Any zone other than "Z" or "+00:00" is rejected, including a missing zone.
  if (rest != "Z" && rest != "+00:00") return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, not local time.
  return static_cast<std::int64_t>(timegm(&parts)) * 1000 + millis;
}

}  // namespace

PinRoutes::PinRoutes(InstanceModel& model, ModelEditor& editor)
    : model_(model), editor_(editor), access_(model) {}

void PinRoutes::addTo(std::vector<ApiRoute>& routes) {
  const auto add = [&](std::string_view method, std::string_view pattern,
                       ApiResponse (PinRoutes::*handler)(const ApiCall&)) {
    routes.push_back(ApiRoute{method, pattern, true, handledBy(this, handler)});
  };
  add("GET", "/channels/*/messages/pins", &PinRoutes::pins);
  add("PUT", "/channels/*/pins/*", &PinRoutes::pin);
  add("DELETE", "/channels/*/pins/*", &PinRoutes::unpin);
}

ApiResponse PinRoutes::pins(const ApiCall& call) {
  const Channel& channel = access_.readableChannel(call, 0);
  const auto params = parseQuery(call.request.query());
  if (!params) failWith(400, "BAD_REQUEST", "The query string is malformed");
  std::size_t limit = kDefaultPinLimit;
  if (const auto found = params->find("limit"); found != params->end()) {
    // The limit is parsed with parseSnowflake, so it must be an unsigned decimal.
    const auto value = parseSnowflake(found->second);
    if (!value || *value < 1 || *value > kMaxPinLimit) {
      failField("limit", "NUMBER_TYPE_MAX", "Must be an integer from 1 to 50");
    }
    limit = static_cast<std::size_t>(*value);
  }
  std::optional<std::int64_t> before;
  if (const auto found = params->find("before"); found != params->end()) {
    // before is exclusive: pins made at or after this instant are skipped.
    before = parseIsoTime(found->second);
    if (!before) failField("before", "DATE_TYPE", "Must be an ISO-8601 time");
  }
  json::array items;
  bool hasMore = false;
  // Without READ_MESSAGE_HISTORY a member sees no pins, as no history.
  const Guild* guild = channel.guildId ? model_.guild(*channel.guildId) : nullptr;
  // In a private channel, or one whose guild the model lacks, the history check is skipped.
  const bool history = guild == nullptr || (model_.permissionsIn(call.user->id, channel) &
                                            permission::kReadMessageHistory) != 0;
  if (history) {
    // Pins come in the order pinnedMessages returns them, and each one is filtered by before.
    for (const Message* message : model_.pinnedMessages(channel.id)) {
      if (before && *message->pinnedAtMs >= *before) continue;
      // has_more is set only when another qualifying pin follows a full page. For example, with
      // limit 2, three pins set it, while exactly two pins leave it false.
      if (items.size() == limit) {
        hasMore = true;
        break;
      }
      items.push_back(json::object{{"message", messagePayload(model_, *message, call.user->id)},
                                   {"pinned_at", isoTimeOfMs(*message->pinnedAtMs)}});
    }
  }
  return jsonResponse(200, json::object{{"items", std::move(items)}, {"has_more", hasMore}});
}

std::pair<const Channel*, const Message*> PinRoutes::pinTarget(const ApiCall& call) const {
  const Channel& channel = access_.readableChannel(call, 0);
  // Only channel types that hold messages can have pins.
  if (!holdsMessages(channel.type)) {
    failWith(400, "CANNOT_EXECUTE_ON_CHANNEL_TYPE", "Cannot execute action on this channel type");
  }
  // In a guild pinning needs PIN_MESSAGES (MANAGE_MESSAGES also grants it); any recipient of a
  // private channel may pin.
  if (const Guild* guild = channel.guildId ? model_.guild(*channel.guildId) : nullptr) {
    const std::uint64_t held = computePermissions(*guild, call.user->id, &channel);
    if ((held & (permission::kPinMessages | permission::kManageMessages)) == 0) {
      failWith(403, "MISSING_PERMISSIONS", "Missing permissions");
    }
  }
  // The message id comes from path parameter 1. An unparsable id reports UNKNOWN_MESSAGE, the same
  // as a message missing from this channel.
  const auto id = parseSnowflake(call.params.at(1));
  const Message* message = id ? model_.message(channel.id, *id) : nullptr;
  if (message == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  return {&channel, message};
}

ApiResponse PinRoutes::pin(const ApiCall& call) {
  const auto [channel, message] = pinTarget(call);
  // The pin is applied through ModelEditor. The handler itself changes nothing in the model.
  editor_.pinMessage(channel->id, message->id);
  return noContent();
}

ApiResponse PinRoutes::unpin(const ApiCall& call) {
  const auto [channel, message] = pinTarget(call);
  editor_.unpinMessage(channel->id, message->id);
  return noContent();
}

}  // namespace nerix::instance
