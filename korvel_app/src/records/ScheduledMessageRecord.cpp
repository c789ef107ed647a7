/*
 * Reads a scheduled message from its JSON payload and formats its local send time for display. The
 * scheduled time is kept both as the service's text and as Unix milliseconds from parseIsoTime.
 */
#include "records/ScheduledMessageRecord.hpp"

#include "lib/NerixError.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

ScheduledMessageRecord ScheduledMessageRecord::fromJson(const boost::json::value& payload) {
  const RecordReader reader(payload, "Scheduled message");
  ScheduledMessageRecord record;
  record.id_ = reader.requireSnowflake("id");
  record.channelId_ = reader.requireSnowflake("channel_id");
  record.scheduledAt_ = reader.requireString("scheduled_at");
  // The raw text must parse; otherwise the record is rejected rather than given a zero time.
  const auto at = parseIsoTime(record.scheduledAt_);
  if (!at) throw JsonTypeError("Scheduled message: scheduled_at is not a time");
  record.scheduledAtMs_ = *at;
  record.scheduledLocalAt_ = reader.string("scheduled_local_at").valueOr("");
  record.timezone_ = reader.string("timezone").valueOr("");
  // The payload is copied only when it is an object; null or absent leaves it empty.
  if (const auto* body = reader.object("payload").valueOr(nullptr)) record.payload_ = *body;
  record.status_ = reader.string("status").valueOr("");
  record.statusReason_ = reader.string("status_reason").optional();
  record.createdAt_ = reader.string("created_at").valueOr("");
  record.invalidatedAt_ = reader.string("invalidated_at").optional();
  return record;
}

// Only the first 'T' becomes a space: "2026-12-24T18:00" with "UTC" gives "2026-12-24 18:00
// (UTC)".
std::string ScheduledMessageRecord::whenText(std::string_view localAt, std::string_view timezone) {
  std::string text(localAt);
  if (const auto t = text.find('T'); t != std::string::npos) text[t] = ' ';
  text.append(" (").append(timezone).append(")");
  return text;
}

}  // namespace nerix
