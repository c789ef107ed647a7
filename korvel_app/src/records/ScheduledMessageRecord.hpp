#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// A message the user asked the service to send later. Immutable.
class ScheduledMessageRecord {
 public:
  // Throws JsonTypeError without an id, a channel or a readable scheduled time.
  static ScheduledMessageRecord fromJson(const boost::json::value& payload);

  Snowflake id() const { return id_; }
  Snowflake channelId() const { return channelId_; }
  // When it goes out, in Unix milliseconds, and as the service wrote it.
  std::int64_t scheduledAtMs() const { return scheduledAtMs_; }
  const std::string& scheduledAt() const { return scheduledAt_; }
  // The local date and time the user chose ("2026-12-24T18:00") and the zone it is in.
  const std::string& scheduledLocalAt() const { return scheduledLocalAt_; }
  const std::string& timezone() const { return timezone_; }
  // The create-message body it will send.
  const boost::json::object& payload() const { return payload_; }
  const std::string& status() const { return status_; }
  const std::optional<std::string>& statusReason() const { return statusReason_; }
  const std::string& createdAt() const { return createdAt_; }
  const std::optional<std::string>& invalidatedAt() const { return invalidatedAt_; }
  // What the user reads: the local time with a space for the "T", then the zone in brackets.
  std::string whenText() const { return whenText(scheduledLocalAt_, timezone_); }
  static std::string whenText(std::string_view localAt, std::string_view timezone);

  bool operator==(const ScheduledMessageRecord&) const = default;

 private:
  ScheduledMessageRecord() = default;

  Snowflake id_;
  Snowflake channelId_;
  std::int64_t scheduledAtMs_ = 0;
  std::string scheduledAt_;
  std::string scheduledLocalAt_;
  std::string timezone_;
  boost::json::object payload_;
  std::string status_;
  std::optional<std::string> statusReason_;
  std::string createdAt_;
  std::optional<std::string> invalidatedAt_;
};

using ScheduledMessageRecordPtr = std::shared_ptr<const ScheduledMessageRecord>;

}  // namespace nerix
