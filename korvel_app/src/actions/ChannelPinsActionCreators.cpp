/*
 * Loads a channel's pins from the service page by page into ChannelPinsStore, and sends pin and
 * unpin requests. fetchPins and loadMorePins both go through loadPage, which marks the channel
 * loading, asks for at most PAGE_SIZE pins (before a cursor when paging), builds a MessageRecord
 * for each item with the user store's record context, and ends in the store's success, aborted or
 * error handler. pinMessage and unpinMessage share changePin, which only reports failures, to the
 * log and in a dialog, and never touches the pin list.
 */
#include "actions/ChannelPinsActionCreators.hpp"

#include <boost/json/array.hpp>
#include <exception>
#include <vector>

#include "Endpoints.hpp"
#include "actions/ActionFailures.hpp"
#include "date_utils/IsoDateTime.hpp"
#include "lib/Clock.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/DialogStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace asio = boost::asio;

ChannelPinsActionCreators::ChannelPinsActionCreators(HttpClient& http, const Clock& clock,
                                                     Stores stores, Environment& environment,
                                                     Logger logger)
    : http_(http),
      clock_(clock),
      stores_(stores),
      environment_(environment),
      logger_(std::move(logger)) {}

asio::awaitable<void> ChannelPinsActionCreators::fetchPins(Snowflake channelId) {
  const auto channel = stores_.channels.getChannel(channelId);
  // A gated guild channel gets an empty, finished first page without any request. An unknown
  // channel is not gated and loads normally.
  if (channel && channel->guildId() && environment_.isBehindNsfwGate(*channel)) {
    stores_.pins.handleFetchSuccess(channelId, {}, false, /*append=*/false);
    co_return;
  }
  co_await loadPage(channelId, std::nullopt);
}

asio::awaitable<void> ChannelPinsActionCreators::loadMorePins(Snowflake channelId) {
  const auto& pins = stores_.pins;
  const auto oldest = pins.getOldestPinnedAt(channelId);
  // The loading check keeps a second page from being asked for with the same cursor while the
  // first is still on its way.
  if (!pins.getHasMore(channelId) || pins.getIsLoading(channelId) || !oldest) co_return;
  co_await loadPage(channelId, oldest);
}

asio::awaitable<void> ChannelPinsActionCreators::loadPage(Snowflake channelId,
                                                          std::optional<std::string> before) {
  // A cursor means a later page, so the store appends it instead of replacing the list.
  const bool append = before.has_value();
  stores_.pins.handleFetchStart(channelId);
  std::exception_ptr failure;
  try {
    HttpRequestOptions options;
    options.url = Endpoints::CHANNEL_PINS(channelId.toString());
    options.query.emplace_back("limit", std::to_string(PAGE_SIZE));
    if (before) options.query.emplace_back("before", *before);
    const auto response = co_await http_.request(std::move(options));
    // An empty answer holds no pins and says there are no more.
    std::vector<ChannelPinsStore::Pin> page;
    bool hasMore = false;
    // A null body gives an empty page with hasMore false, ending the paging.
    if (!response.json.is_null()) {
      const auto reader = JsonReader::of(response.json, "pins");
      hasMore = reader.boolean("has_more").valueOr(false);
      const auto context = stores_.users.recordContext();
      // A list of another type is a broken answer, not an empty one.
      const auto* items = reader.array("items").valueOr(nullptr);
      const boost::json::array none;
      // A missing items field walks the empty `none` array, which also yields an empty page.
      for (const auto& item : items ? *items : none) {
        const auto itemReader = JsonReader::of(item, "pin");
        // An item that is not an object throws from get_object and, like a missing message, fails
        // the whole page.
        const auto* message = item.get_object().if_contains("message");
        if (!message) throw JsonTypeError("pin: message is required");
        auto record =
            std::make_shared<const MessageRecord>(MessageRecord::fromJson(*message, context));
        auto pinnedAt = itemReader.string("pinned_at").optional();
        // A missing pinned_at falls back to the message's timestamp and then to the clock's
        // current time, so every pin carries a date. For example, a message with timestamp 0 and
        // no pinned_at is dated now.
        if (!pinnedAt && record->timestamp() > 0) pinnedAt = formatIsoDateTime(record->timestamp());
        page.push_back({std::move(record), pinnedAt.value_or(formatIsoDateTime(clock_.nowMs()))});
      }
      // Users met while parsing are published once, after the whole page; a throw partway skips
      // this flush.
      stores_.users.flushChanges();
    }
    stores_.pins.handleFetchSuccess(channelId, std::move(page), hasMore, append);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever ended the load, the channel does not stay loading.
  if (CoroutineScope::isCancellation(failure)) {
    stores_.pins.handleFetchAborted(channelId);
    std::rethrow_exception(failure);
  }
  logger_.error("Failed to fetch pins for channel", channelId.toString(), failure);
  stores_.pins.handleFetchError(channelId);
}

asio::awaitable<void> ChannelPinsActionCreators::pinMessage(Snowflake channelId,
                                                            Snowflake messageId) {
  co_await changePin(true, channelId, messageId);
}

asio::awaitable<void> ChannelPinsActionCreators::unpinMessage(Snowflake channelId,
                                                              Snowflake messageId) {
  co_await changePin(false, channelId, messageId);
}

asio::awaitable<void> ChannelPinsActionCreators::changePin(bool pin, Snowflake channelId,
                                                           Snowflake messageId) {
  std::exception_ptr failure;
  try {
    const auto url = Endpoints::CHANNEL_PIN(channelId.toString(), messageId.toString());
    if (pin) {
      co_await http_.put(url);
    } else {
      co_await http_.del(url);
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Only cancellation propagates; every other failure stays inside this method.
  if (CoroutineScope::isCancellation(failure)) std::rethrow_exception(failure);
  logger_.warn(pin ? "Failed to pin message" : "Failed to unpin message", messageId.toString(),
               failure);
  const auto* http = httpErrorOf(failure);
  // httpErrorOf gives null for non-HTTP failures, which, like any other code, get the generic
  // text.
  const bool blocked = http && http->code() == "CANNOT_SEND_MESSAGES_TO_USER";
  stores_.dialogs.show(pin ? "Failed to pin message" : "Failed to unpin message",
                       blocked ? "You cannot interact with this user right now."
                               : "Something went wrong. Please try again later.",
                       "Okay");
}

}  // namespace nerix
