#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "lib/Logger.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelPinsStore;
class ChannelRecord;
class ChannelStore;
class Clock;
class DialogStore;
class HttpClient;
class UserStore;

// The pins of a channel loaded page by page into ChannelPinsStore, and pinning and unpinning a
// message. The list itself changes only through loads and the gateway's events.
class ChannelPinsActionCreators {
 public:
  static constexpr int PAGE_SIZE = 25;

  // What the pins need to know about channels they do not own.
  class Environment {
   public:
    virtual ~Environment() = default;
    // A guild channel the user has not yet agreed to see.
    virtual bool isBehindNsfwGate(const ChannelRecord& channel) const = 0;
  };

  struct Stores {
    ChannelPinsStore& pins;
    const ChannelStore& channels;
    UserStore& users;
    DialogStore& dialogs;
  };

  ChannelPinsActionCreators(HttpClient& http, const Clock& clock, Stores stores,
                            Environment& environment,
                            Logger logger = Logger("ChannelPinsActionCreators"));
  ChannelPinsActionCreators(const ChannelPinsActionCreators&) = delete;
  ChannelPinsActionCreators& operator=(const ChannelPinsActionCreators&) = delete;

  // The first page, replacing what is held. Failures end in the store's error state.
  boost::asio::awaitable<void> fetchPins(Snowflake channelId);
  // The page after the oldest pin held; nothing while one loads, when no more exist or none is
  // known yet.
  boost::asio::awaitable<void> loadMorePins(Snowflake channelId);
  // Failures show a dialog; the list follows the gateway's events.
  boost::asio::awaitable<void> pinMessage(Snowflake channelId, Snowflake messageId);
  boost::asio::awaitable<void> unpinMessage(Snowflake channelId, Snowflake messageId);

 private:
  boost::asio::awaitable<void> loadPage(Snowflake channelId, std::optional<std::string> before);
  boost::asio::awaitable<void> changePin(bool pin, Snowflake channelId, Snowflake messageId);

  HttpClient& http_;
  const Clock& clock_;
  Stores stores_;
  Environment& environment_;
  Logger logger_;
};

}  // namespace nerix
