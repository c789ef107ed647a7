#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChannelMessages.hpp"
#include "lib/JumpRequest.hpp"
#include "lib/Logger.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class AbortSignal;
class ChannelStore;
class HttpClient;
class MessageStoreEnvironment;
class MessageWindows;
class RelationshipStore;
class SharedLoad;
class UserStore;

// Loads channel history over REST into the windows: the first page, older and newer pages and
// jumps to a message or to the present, each served from memory when a window or its buffers
// already hold it. Identical loads running at once share one request; a channel's newest load
// can be aborted.
class MessageLoader {
 public:
  static constexpr int PAGE_SIZE = 30;
  static constexpr int FETCH_RETRIES = 2;

  MessageLoader(MessageWindows& windows, UserStore& users, const ChannelStore& channels,
                const RelationshipStore& relationships, HttpClient& http,
                MessageStoreEnvironment& environment, std::optional<std::int64_t> requestTimeoutMs,
                Logger logger);
  MessageLoader(const MessageLoader&) = delete;
  MessageLoader& operator=(const MessageLoader&) = delete;

  // The page applied to the channel's window, newest first; empty when memory served the load,
  // the channel is gated, or the load failed (the window then says why).
  boost::asio::awaitable<std::vector<MessageRecordPtr>> fetch(Snowflake channelId,
                                                              std::optional<Snowflake> before,
                                                              std::optional<Snowflake> after,
                                                              int limit,
                                                              std::optional<JumpRequest> jump);
  boost::asio::awaitable<std::vector<MessageRecordPtr>> jumpToMessage(
      Snowflake channelId, Snowflake messageId, bool flash, std::optional<int> offset,
      std::optional<Snowflake> returnMessageId, std::optional<std::string> jumpType);
  boost::asio::awaitable<void> jumpToPresent(Snowflake channelId, int limit);
  // The newest message of each channel, keyed by channel id; nothing when the request failed,
  // the answer was not an object, or the loader was abandoned meanwhile.
  boost::asio::awaitable<std::optional<boost::json::object>> fetchNewestMessages(
      std::vector<Snowflake> channelIds);

  // Stops the channel's running load; its window is left as it was, without an error.
  void abort(Snowflake channelId);
  void abortAll();
  // Aborts every load and makes the coroutines still running touch nothing when they resume.
  // The owner calls it before those coroutines are stopped, while everything they use exists.
  void abandon();
  // Requests sent by `fetch` so far.
  std::size_t requestCount() const { return requestCount_; }

  // The steps of a load as they change the channel's window.
  void beginLoad(Snowflake channelId, const std::optional<JumpRequest>& jump);
  void completeLoad(Snowflake channelId, const ChannelMessages::LoadResult& load);
  // A jump whose target memory already holds.
  void completeJumpFromMemory(Snowflake channelId, const JumpRequest& jump);
  void failLoad(Snowflake channelId);
  // The channel is gated: the window stops loading and shows no error.
  void blockLoad(Snowflake channelId);

 private:
  boost::asio::awaitable<std::vector<MessageRecordPtr>> request(
      Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after,
      int limit, std::optional<JumpRequest> jump, std::shared_ptr<AbortSignal> signal);
  // The answer's page as records with the ends of the history that lie beyond it.
  ChannelMessages::LoadResult readPage(Snowflake channelId, const boost::json::array& page,
                                       const std::optional<Snowflake>& before,
                                       const std::optional<Snowflake>& after, int limit,
                                       const std::optional<JumpRequest>& jump);
  // Tells the rest of the client about an applied page.
  void announcePage(Snowflake channelId, const ChannelMessages::LoadResult& load);
  bool serveFromMemory(Snowflake channelId, std::optional<Snowflake> before,
                       std::optional<Snowflake> after, int limit,
                       const std::optional<JumpRequest>& jump);

  MessageWindows& windows_;
  UserStore& users_;
  const ChannelStore& channels_;
  const RelationshipStore& relationships_;
  HttpClient& http_;
  MessageStoreEnvironment& environment_;
  std::optional<std::int64_t> requestTimeoutMs_;
  Logger logger_;
  std::map<std::string, std::shared_ptr<SharedLoad>> running_;
  std::unordered_map<Snowflake, std::shared_ptr<AbortSignal>> abortHandles_;
  std::size_t requestCount_ = 0;
  // Lets running loads see, when they resume, that the loader was abandoned.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace nerix
