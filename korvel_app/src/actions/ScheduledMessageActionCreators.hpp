#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "actions/MessageActionCreators.hpp"
#include "lib/Logger.hpp"
#include "records/ScheduledMessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class HttpClient;
class ScheduledMessagesStore;
class ToastStore;
class TypingUtils;

// Messages the service sends later, at a local time the user picks: scheduled from the
// composer (text, reply and files), changed, taken back, and listed.
class ScheduledMessageActionCreators {
 public:
  // When a message goes out: a local date and time ("2026-12-24T18:00") in a named zone.
  struct When {
    std::string localAt;
    std::string timezone;
  };

  ScheduledMessageActionCreators(HttpClient& http, MessageActionCreators& messages,
                                 MessageActionCreators::ComposerState composer, TypingUtils& typing,
                                 ScheduledMessagesStore& store, ToastStore& toasts, Logger logger);

  // The user's scheduled messages; throws (the list then counts as unknown) when they cannot be
  // read.
  boost::asio::awaitable<void> fetchScheduledMessages();
  // The composer's text, reply and files, sent at `when`: on success the composer is emptied;
  // on failure everything stays (the files go back) and the dialog is shown before the throw.
  boost::asio::awaitable<ScheduledMessageRecordPtr> scheduleMessage(Snowflake channelId,
                                                                    std::string content, When when);
  // A new text and time for a scheduled message, with what it was scheduled with; throws.
  boost::asio::awaitable<ScheduledMessageRecordPtr> updateScheduledMessage(
      const ScheduledMessageRecord& message, std::string content, When when);
  boost::asio::awaitable<void> cancelScheduledMessage(Snowflake id);

 private:
  HttpClient& http_;
  MessageActionCreators& messages_;
  MessageActionCreators::ComposerState composer_;
  TypingUtils& typing_;
  ScheduledMessagesStore& store_;
  ToastStore& toasts_;
  Logger logger_;
};

}  // namespace nerix
