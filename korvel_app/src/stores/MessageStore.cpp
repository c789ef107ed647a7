#include "stores/MessageStore.hpp"

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <deque>
#include <unordered_set>

#include "Endpoints.hpp"
#include "constants/MessageStates.hpp"
#include "constants/PseudoGuildIds.hpp"
#include "lib/AbortSignal.hpp"
#include "lib/HttpClient.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace asio = boost::asio;

// One request other identical loads wait on.
struct MessageStore::RunningLoad {
  bool done = false;
  std::vector<MessageRecordPtr> result;
  std::deque<std::function<void()>> waiters;

  void finish(std::vector<MessageRecordPtr> messages) {
    done = true;
    result = std::move(messages);
    auto pending = std::move(waiters);
    waiters.clear();
    for (auto& wake : pending) wake();
  }
};

namespace {

// Completes with the load's messages once it finished. Not a coroutine: the waiter is
// registered by a plain operation that completes later, on the waiter's own executor.
template <typename Load>
asio::awaitable<std::vector<MessageRecordPtr>> waitFor(std::shared_ptr<Load> running) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::vector<MessageRecordPtr>)>(
      [running](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto wake = [shared, executor, running] {
          asio::post(executor, [shared, running] { (*shared)(running->result); });
        };
        if (running->done) {
          wake();
        } else {
          running->waiters.push_back(std::move(wake));
        }
      },
      asio::use_awaitable);
}

std::string idText(const std::optional<Snowflake>& id) {
  return id ? id->toString() : "-";
}

// Loads that would send the same request share one key.
std::string loadKey(Snowflake channelId, const std::optional<Snowflake>& before,
                    const std::optional<Snowflake>& after, int limit,
                    const std::optional<JumpRequest>& jump) {
  std::string key = channelId.toString() + "|" + idText(before) + "|" + idText(after) + "|" +
                    std::to_string(limit);
  if (jump) {
    key += "|jump:" + std::string(jump->present ? "present" : "") + "|" + idText(jump->messageId) +
           "|" + std::to_string(jump->offset.value_or(0)) + "|" +
           (jump->flash.value_or(true) ? "flash" : "") + "|" + idText(jump->returnMessageId) + "|" +
           jump->jumpType.value_or("ANIMATED");
  }
  return key;
}

bool isAbort(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AbortError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<Snowflake> idMember(const boost::json::value& payload, std::string_view key) {
  const auto* object = payload.if_object();
  const auto* member = object ? object->if_contains(key) : nullptr;
  if (!member || !member->is_string()) return std::nullopt;
  return Snowflake::parse(member->get_string());
}

}  // namespace

MessageStore::MessageStore(UserStore& users, ChannelStore& channels, GuildStore& guilds,
                           RelationshipStore& relationships, HttpClient& http,
                           asio::any_io_executor executor, Environment& environment,
                           Options options, Logger logger)
    : users_(users),
      channels_(channels),
      guilds_(guilds),
      relationships_(relationships),
      http_(http),
      executor_(executor),
      environment_(environment),
      options_(std::move(options)),
      logger_(std::move(logger)),
      bottomKeep_(ChannelMessages::bottomKeepFor(options_.userAgent)),
      cache_([this] { return currentChannelId(); }),
      scope_(std::move(executor), Logger("MessageStore")) {}

MessageStore::~MessageStore() {
  // Running requests end now; their coroutines see the store gone and touch nothing.
  lifetime_.reset();
  for (const auto& [channelId, signal] : std::unordered_map(abortHandles_)) signal->abort();
}

// Reads.

ChannelMessagesPtr MessageStore::getMessages(Snowflake channelId) {
  return cache_.getOrCreate(channelId);
}

ChannelMessagesPtr MessageStore::getCachedMessages(Snowflake channelId) const {
  return cache_.get(channelId);
}

MessageRecordPtr MessageStore::getMessage(Snowflake channelId, Snowflake messageId) const {
  const auto window = cache_.get(channelId);
  return window ? window->get(messageId) : nullptr;
}

MessageRecordPtr MessageStore::getLastEditableMessage(Snowflake channelId) const {
  const auto window = cache_.get(channelId);
  const auto me = users_.currentUserId();
  if (!window || !me) return nullptr;
  return window->findNewest([me](const MessageRecord& message) {
    return message.isAuthor(*me) && message.state() == MessageStates::SENT &&
           message.isUserMessage();
  });
}

bool MessageStore::hasPresent(Snowflake channelId) const {
  const auto window = cache_.get(channelId);
  return !window || window->hasPresent();
}

// Loading.

asio::awaitable<std::vector<MessageRecordPtr>> MessageStore::fetchMessages(
    Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after, int limit,
    std::optional<JumpRequest> jump) {
  const auto key = loadKey(channelId, before, after, limit, jump);
  if (const auto found = running_.find(key); found != running_.end()) {
    // Waits for the request already on its way and shares its outcome.
    co_return co_await waitFor(found->second);
  }

  if (const auto channel = channels_.getChannel(channelId);
      channel && channel->guildId() && environment_.isBehindNsfwGate(*channel)) {
    handleLoadMessagesBlocked(channelId);
    co_return std::vector<MessageRecordPtr>{};
  }
  if (serveFromMemory(channelId, before, after, limit, jump)) {
    co_return std::vector<MessageRecordPtr>{};
  }

  auto running = std::make_shared<RunningLoad>();
  running_[key] = running;
  // A later load of the channel takes over the handle; leaving the view aborts the newest.
  auto signal = std::make_shared<AbortSignal>();
  abortHandles_[channelId] = signal;
  const std::weak_ptr<int> alive = lifetime_;
  auto result = co_await load(channelId, before, after, limit, jump, signal);
  if (!alive.expired()) {
    if (const auto found = running_.find(key);
        found != running_.end() && found->second == running) {
      running_.erase(found);
    }
    if (const auto found = abortHandles_.find(channelId);
        found != abortHandles_.end() && found->second == signal) {
      abortHandles_.erase(found);
    }
  }
  running->finish(result);
  co_return result;
}

asio::awaitable<std::vector<MessageRecordPtr>> MessageStore::load(
    Snowflake channelId, std::optional<Snowflake> before, std::optional<Snowflake> after, int limit,
    std::optional<JumpRequest> jump, std::shared_ptr<AbortSignal> signal) {
  const std::weak_ptr<int> alive = lifetime_;
  handleLoadMessages(channelId, jump);

  HttpRequestOptions options;
  options.url = Endpoints::CHANNEL_MESSAGES(channelId.toString());
  if (before) options.query.emplace_back("before", before->toString());
  if (after) options.query.emplace_back("after", after->toString());
  options.query.emplace_back("limit", std::to_string(limit));
  if (jump && jump->messageId) options.query.emplace_back("around", jump->messageId->toString());
  options.retries = FETCH_RETRIES;
  options.timeout = options_.requestTimeoutMs;
  options.signal = signal;
  ++requestCount_;

  std::exception_ptr failure;
  HttpResponse response;
  try {
    response = co_await http_.request(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return std::vector<MessageRecordPtr>{};

  if (!failure) {
    try {
      static const boost::json::array kEmpty;
      const boost::json::array* page = &kEmpty;
      if (response.bodyKind == HttpResponse::BodyKind::Json && !response.json.is_null()) {
        page = response.json.if_array();
        if (!page) throw JsonTypeError("The message history answer is not a list");
      }

      // Which ends of the history lie beyond this page.
      const auto count = static_cast<int>(page->size());
      const bool full = count >= limit;
      const bool target = jump && jump->hasTarget();
      bool hasMoreBefore = target || (full && (before || !after));
      bool hasMoreAfter = target || (after && full);
      if (target) {
        std::optional<int> index;
        for (int i = 0; i < count; ++i) {
          if (idMember((*page)[static_cast<std::size_t>(i)], "id") == jump->messageId) {
            index = i;
            break;
          }
        }
        if (index) {
          const int half = limit / 2;
          const int older = count - *index - 1;
          auto newestKnown = environment_.readStateLastMessageId(channelId);
          if (!newestKnown) {
            if (const auto channel = channels_.getChannel(channelId)) {
              newestKnown = channel->lastMessageId();
            }
          }
          const auto newestFetched = idMember(page->front(), "id");
          hasMoreBefore = full || older >= half;
          hasMoreAfter = full || (*index >= half && newestFetched != newestKnown);
        } else {
          logger_.warn("Jump target message", jump->messageId->toString(),
                       "was not found in the response for channel", channelId.toString());
        }
      }

      const auto window = cache_.getOrCreate(channelId);
      const auto context = recordContext();
      ChannelMessages::LoadResult result;
      result.newMessages.reserve(page->size());
      for (const auto& payload : *page) {
        try {
          result.newMessages.push_back(window->recordFor(payload, context));
        } catch (const JsonTypeError& error) {
          // One broken message must not cost the user the rest of the page.
          logger_.warn("Skipping a malformed message in channel", channelId.toString(), error);
        }
      }
      users_.flushChanges();
      result.isBefore = before.has_value();
      result.isAfter = after.has_value();
      result.jump = jump;
      result.hasMoreBefore = hasMoreBefore;
      result.hasMoreAfter = hasMoreAfter;
      handleLoadMessagesSuccess(channelId, result);

      LoadedPage loaded;
      loaded.channelId = channelId;
      loaded.messages = result.newMessages;
      loaded.isBefore = result.isBefore;
      loaded.isAfter = result.isAfter;
      loaded.jump = jump;
      environment_.messagesLoaded(loaded);
      const auto channel = channels_.getChannel(channelId);
      if (channel && channel->guildId()) {
        const auto me = users_.currentUserId();
        std::vector<Snowflake> authors;
        std::unordered_set<Snowflake> seen;
        for (const auto& message : result.newMessages) {
          const auto authorId = message->author()->id();
          if (message->webhookId() || authorId == me || !seen.insert(authorId).second) continue;
          authors.push_back(authorId);
        }
        if (!authors.empty()) environment_.ensureMembersLoaded(*channel->guildId(), authors);
      }
      co_return result.newMessages;
    } catch (...) {
      failure = std::current_exception();
    }
  }

  if (isAbort(failure)) {
    // A cancelled load is nobody's error: the window only stops waiting.
    logger_.debug("Message load aborted for channel", channelId.toString());
    if (const auto window = cache_.get(channelId); window && window->loadingMore()) {
      cache_.save(window->withLoadingMore(false));
      notify();
    }
  } else {
    logger_.error("Failed to fetch messages for channel " + channelId.toString(), failure);
    handleLoadMessagesFailure(channelId);
  }
  co_return std::vector<MessageRecordPtr>{};
}

bool MessageStore::serveFromMemory(Snowflake channelId, std::optional<Snowflake> before,
                                   std::optional<Snowflake> after, int limit,
                                   const std::optional<JumpRequest>& jump) {
  const auto window = cache_.get(channelId);
  if (!window) return false;
  if (jump && jump->messageId && window->has(*jump->messageId, true)) {
    handleLoadMessagesSuccessCached(channelId, *jump);
    return true;
  }
  const auto size = static_cast<std::size_t>(std::max(limit, 0));
  if (before && window->hasBeforeCached(*before)) {
    cache_.commit(window->loadFromCache(true, size));
    notify();
    return true;
  }
  if (after && window->hasAfterCached(*after)) {
    cache_.commit(window->loadFromCache(false, size));
    notify();
    return true;
  }
  return false;
}

asio::awaitable<std::vector<MessageRecordPtr>> MessageStore::jumpToChannelMessage(
    Snowflake channelId, Snowflake messageId, bool flash, std::optional<int> offset,
    std::optional<Snowflake> returnMessageId, std::optional<std::string> jumpType) {
  JumpRequest jump;
  jump.messageId = messageId;
  jump.flash = flash;
  jump.offset = offset;
  jump.returnMessageId = returnMessageId;
  jump.jumpType = std::move(jumpType);
  const std::optional<Snowflake> none;
  co_return co_await fetchMessages(channelId, none, none, PAGE_SIZE, jump);
}

asio::awaitable<void> MessageStore::jumpToChannelPresent(Snowflake channelId, int limit) {
  environment_.removeRouteMessageId(channelId);
  environment_.clearStickyUnread(channelId);
  const auto window = cache_.get(channelId);
  // An empty window that never loaded has nothing to show: it is fetched instead.
  if (window && window->ready() && window->hasPresent()) {
    cache_.commit(window->jumpToPresent(static_cast<std::size_t>(std::max(limit, 0))));
    notify();
    co_return;
  }
  JumpRequest jump;
  jump.present = true;
  const std::optional<Snowflake> none;
  co_await fetchMessages(channelId, none, none, limit, jump);
}

asio::awaitable<void> MessageStore::preloadMessages(std::vector<Snowflake> channelIds) {
  const std::weak_ptr<int> alive = lifetime_;
  boost::json::array ids;
  for (const auto id : channelIds) ids.emplace_back(id.toString());
  HttpRequestOptions options;
  options.method = "POST";
  options.url = std::string(Endpoints::USER_PRELOAD_MESSAGES);
  options.body = boost::json::value(boost::json::object{{"channels", std::move(ids)}});
  std::exception_ptr failure;
  HttpResponse response;
  try {
    response = co_await http_.request(std::move(options));
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive.expired()) co_return;
  if (failure) {
    logger_.error("Failed to preload messages", failure);
    co_return;
  }
  if (const auto* messages = response.json.if_object()) {
    handleMessagePreload(*messages);
  } else if (response.bodyKind == HttpResponse::BodyKind::Json) {
    logger_.warn("The preloaded messages are not an object; ignored");
  }
}

void MessageStore::abortLoad(Snowflake channelId) {
  const auto found = abortHandles_.find(channelId);
  if (found == abortHandles_.end()) return;
  const auto signal = found->second;
  abortHandles_.erase(found);
  signal->abort();
}

void MessageStore::retainChannel(Snowflake channelId) {
  cache_.retainChannel(channelId);
}

void MessageStore::releaseRetainedChannel(Snowflake channelId) {
  cache_.releaseRetainedChannel(channelId);
  // The last view of the channel left: its running load is no longer wanted.
  if (!cache_.isRetained(channelId)) abortLoad(channelId);
}

void MessageStore::startFetch(Snowflake channelId, std::optional<Snowflake> before,
                              std::optional<Snowflake> after, int limit,
                              std::optional<JumpRequest> jump) {
  scope_.spawn("Failed to load messages",
               fetchMessages(channelId, before, after, limit, std::move(jump)));
}

void MessageStore::startChannelHydration(Snowflake channelId, bool forceBottom) {
  const auto window = cache_.getOrCreate(channelId);
  cache_.commit(window->startHydration());
  if (forceBottom) environment_.storeBottomScrollPosition(channelId);
  startFetch(channelId, std::nullopt, std::nullopt, PAGE_SIZE, std::nullopt);
}

// Load results.

void MessageStore::handleLoadMessages(Snowflake channelId, const std::optional<JumpRequest>& jump) {
  const auto window = cache_.getOrCreate(channelId);
  if (const auto guild = guildOf(channelId)) channelGuilds_[channelId] = *guild;
  cache_.commit(window->loadStart(jump));
  notify();
}

void MessageStore::handleLoadMessagesSuccess(Snowflake channelId,
                                             const ChannelMessages::LoadResult& load) {
  const auto window = cache_.getOrCreate(channelId);
  cache_.commit(window->loadComplete(load));
  notify();
}

void MessageStore::handleLoadMessagesSuccessCached(Snowflake channelId, const JumpRequest& jump) {
  if (!jump.messageId) return;
  const auto window = cache_.getOrCreate(channelId);
  cache_.commit(window->jumpToMessage(*jump.messageId, jump.flash.value_or(true), jump.offset,
                                      jump.returnMessageId, jump.jumpType));
  notify();
}

void MessageStore::handleLoadMessagesFailure(Snowflake channelId) {
  const auto window = cache_.getOrCreate(channelId);
  cache_.save(window->withLoadingMore(false).withError(true));
  notify();
}

void MessageStore::handleLoadMessagesBlocked(Snowflake channelId) {
  const auto window = cache_.get(channelId);
  if (!window || (!window->loadingMore() && !window->error())) return;
  cache_.save(window->withLoadingMore(false).withError(false));
  notify();
}

// Gateway and client events.

void MessageStore::handleConnectionOpen() {
  const auto current = currentChannelId();
  if (pendingJump_ && current && pendingJump_->channelId == *current) {
    const auto jump = *pendingJump_;
    pendingJump_.reset();
    pendingFullHydration_ = false;
    scope_.spawn("Failed to jump to a message",
                 jumpToChannelMessage(jump.channelId, jump.messageId, true));
    notify();
    return;
  }
  // A jump meant for a channel the user is no longer in is dropped with the rest.
  pendingJump_.reset();
  const bool force = pendingFullHydration_;
  pendingFullHydration_ = false;
  for (const auto channelId : cache_.channelIds()) {
    if (channelId != current) dropWindow(channelId);
  }
  if (current) {
    if (cache_.get(*current) || force) {
      startChannelHydration(*current, force);
    } else {
      const auto window = cache_.getOrCreate(*current);
      if (window->length() == 0 && !window->ready() && !window->loadingMore()) {
        startFetch(*current, std::nullopt, std::nullopt, PAGE_SIZE, std::nullopt);
      }
    }
  }
  notify();
}

void MessageStore::handleResumed() {
  cache_.forEach([this](const ChannelMessagesPtr& window) {
    if (!window->ready()) cache_.save(window->withReady(true));
  });
  notify();
}

void MessageStore::handleConnectionClosed() {
  cache_.forEach([this](const ChannelMessagesPtr& window) {
    if (window->loadingMore()) cache_.save(window->withLoadingMore(false));
  });
  notify();
}

void MessageStore::handleSessionInvalidated() {
  for (const auto& [channelId, signal] : std::unordered_map(abortHandles_)) signal->abort();
  abortHandles_.clear();
  for (const auto channelId : cache_.channelIds()) {
    environment_.clearScrollPosition(channelId);
  }
  cache_.clearAll();
  pendingJump_.reset();
  notify();
}

void MessageStore::handleIncomingMessage(Snowflake channelId, const boost::json::value& message) {
  const auto window = cache_.get(channelId);
  if (!window || !window->ready()) {
    // Nothing shows it; the channel still learns its newest message (a pending copy's id is
    // only its nonce).
    const auto* object = message.if_object();
    const auto* state = object ? object->if_contains("state") : nullptr;
    const bool sent = !state || (state->is_string() && state->get_string() == MessageStates::SENT);
    if (const auto id = idMember(message, "id"); id && sent) {
      channels_.handleMessageCreate(channelId, *id);
    }
    return;
  }
  MessageRecordPtr record;
  try {
    record =
        std::make_shared<const MessageRecord>(MessageRecord::fromJson(message, recordContext()));
  } catch (const JsonTypeError& error) {
    logger_.warn("Ignoring a malformed message for channel", channelId.toString(), error);
    return;
  }
  users_.flushChanges();
  handleIncomingMessage(channelId, std::move(record));
}

void MessageStore::handleIncomingMessage(Snowflake channelId, MessageRecordPtr message) {
  // A pending copy's id is only its nonce, not a message of the service.
  if (message->state() == MessageStates::SENT) {
    channels_.handleMessageCreate(channelId, message->id());
  }
  const auto window = cache_.get(channelId);
  if (!window || !window->ready()) return;
  cache_.save(window->receiveMessage(message, isAtBottom(channelId), bottomKeep_));
  notify();
}

void MessageStore::handleMessageUpdate(const boost::json::value& message) {
  const auto channelId = idMember(message, "channel_id");
  const auto messageId = idMember(message, "id");
  if (!channelId || !messageId) return;
  const auto context = recordContext();
  updateMessage(*channelId, *messageId, [&](const MessageRecord& held) {
    const auto* object = message.if_object();
    if (held.isEditing() && !object->contains("state")) {
      // The service confirmed the edit.
      auto confirmed = *object;
      confirmed["state"] = MessageStates::SENT;
      return std::make_shared<const MessageRecord>(held.withUpdates(confirmed, context));
    }
    return std::make_shared<const MessageRecord>(held.withUpdates(message, context));
  });
}

void MessageStore::handleMessageDelete(Snowflake channelId, Snowflake messageId) {
  handleMessageDeleteBulk(channelId, {messageId});
}

void MessageStore::handleMessageDeleteBulk(Snowflake channelId,
                                           const std::vector<Snowflake>& messageIds) {
  const auto window = cache_.get(channelId);
  if (!window) return;
  const bool held = std::any_of(messageIds.begin(), messageIds.end(),
                                [&](Snowflake id) { return window->has(id, true); });
  if (!held) return;
  cache_.save(window->removeMany(messageIds));
  notify();
}

void MessageStore::handleSendFailed(Snowflake channelId, Snowflake nonce) {
  const auto context = recordContext();
  updateMessage(channelId, nonce, [&](const MessageRecord& held) {
    const boost::json::object state{{"state", MessageStates::FAILED}};
    return std::make_shared<const MessageRecord>(held.withUpdates(state, context));
  });
}

void MessageStore::handleSendRetry(Snowflake channelId, Snowflake messageId) {
  const auto context = recordContext();
  updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    const boost::json::object state{{"state", MessageStates::SENDING}};
    return std::make_shared<const MessageRecord>(held.withUpdates(state, context));
  });
}

void MessageStore::handleReaction(std::string_view type, Snowflake channelId, Snowflake messageId,
                                  Snowflake userId, const ReactionEmoji& emoji, bool optimistic) {
  const bool isMe = users_.currentUserId() == userId;
  // Only the user's own reactions are shown ahead of the service.
  if (optimistic && !isMe) return;
  const bool add = type == "MESSAGE_REACTION_ADD";
  updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    return std::make_shared<const MessageRecord>(held.withReaction(emoji, add, isMe));
  });
}

void MessageStore::handleRemoveAllReactions(Snowflake channelId, Snowflake messageId) {
  const auto context = recordContext();
  updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    const boost::json::object none{{"reactions", boost::json::array()}};
    return std::make_shared<const MessageRecord>(held.withUpdates(none, context));
  });
}

void MessageStore::handleRemoveReactionEmoji(Snowflake channelId, Snowflake messageId,
                                             const ReactionEmoji& emoji) {
  updateMessage(channelId, messageId, [&](const MessageRecord& held) {
    return std::make_shared<const MessageRecord>(held.withoutReactionEmoji(emoji));
  });
}

void MessageStore::handleUserUpdate(Snowflake userId) {
  refreshAuthor(userId, std::nullopt);
}

void MessageStore::handleGuildMemberUpdate(Snowflake guildId, Snowflake userId) {
  refreshAuthor(userId, guildId);
}

void MessageStore::refreshAuthor(Snowflake userId, std::optional<Snowflake> guildId) {
  const auto user = users_.getUser(userId);
  if (!user) return;
  const auto context = recordContext();
  const auto author = boost::json::value(user->toJSON());
  const auto isTheirs = [userId](const MessageRecord& message) {
    return !message.webhookId() && message.author()->id() == userId;
  };
  rebuildWindows(
      [&](const ChannelMessages& window) {
        return (!guildId || guildOf(window.channelId()) == guildId) &&
               std::any_of(window.toArray().begin(), window.toArray().end(),
                           [&](const MessageRecordPtr& m) { return isTheirs(*m); });
      },
      [&](const MessageRecordPtr& message) -> MessageRecordPtr {
        if (!isTheirs(*message) || message->author() == user) return message;
        const boost::json::object partial{{"author", author}};
        return std::make_shared<const MessageRecord>(message->withUpdates(partial, context));
      });
}

void MessageStore::handleRelationshipUpdate() {
  const auto context = recordContext();
  rebuildWindows(
      [](const ChannelMessages&) { return true; },
      [&](const MessageRecordPtr& message) -> MessageRecordPtr {
        const bool blocked = relationships_.isBlocked(message->author()->id());
        if (message->blocked() == blocked) return message;
        const boost::json::object partial{{"blocked", blocked}};
        return std::make_shared<const MessageRecord>(message->withUpdates(partial, context));
      });
}

void MessageStore::handleMessageReveal(Snowflake channelId, std::optional<Snowflake> messageId) {
  const auto window = cache_.get(channelId);
  if (!window || window->revealedMessageId() == messageId) return;
  cache_.save(window->withRevealedMessageId(messageId));
  notify();
}

void MessageStore::handleClearJumpTarget(Snowflake channelId) {
  const auto window = cache_.get(channelId);
  if (!window || (!window->jumpTargetId() && !window->jumped())) return;
  cache_.save(window->clearJumpTarget());
  notify();
}

void MessageStore::handleChannelSelect(std::optional<std::string> guildId,
                                       std::optional<Snowflake> channelId,
                                       std::optional<Snowflake> messageId) {
  if (!channelId) return;
  selectChannel(guildId, *channelId, messageId);
}

bool MessageStore::selectChannel(const std::optional<std::string>& guildId, Snowflake channelId,
                                 std::optional<Snowflake> messageId) {
  if (const auto window = cache_.get(channelId); window && window->jumpTargetId()) {
    cache_.save(window->clearJumpTarget());
    notify();
  }
  if (messageId) {
    if (!isConnected()) {
      pendingJump_ = PendingMessageJump{channelId, *messageId};
      notify();
      return false;
    }
    scope_.spawn("Failed to jump to a message", jumpToChannelMessage(channelId, *messageId, true));
    return true;
  }
  if (!isConnected()) return false;
  const auto window = cache_.getOrCreate(channelId);
  if (window->loadingMore()) return false;
  if (window->ready() && isAtBottom(channelId)) {
    cache_.commit(window->truncateTop(static_cast<std::size_t>(PAGE_SIZE)));
    notify();
    return false;
  }
  const auto channel = channels_.getChannel(channelId);
  const bool isPrivate = guildId == ME_GUILD_ID || (channel && channel->isPrivate());
  std::optional<Snowflake> guild;
  if (guildId == FAVORITES_GUILD_ID) {
    guild = channel ? channel->guildId() : std::nullopt;
  } else if (guildId) {
    guild = Snowflake::parse(*guildId);
  }
  if (!isPrivate && !(guild && guilds_.getGuild(*guild))) return false;
  cache_.commit(window->withLoadingMore(true));
  notify();
  startFetch(channelId, std::nullopt, std::nullopt, PAGE_SIZE, std::nullopt);
  return true;
}

void MessageStore::handleGuildCreate(Snowflake guildId) {
  if (environment_.selectedGuildId() != guildId.toString()) return;
  const auto channelId = environment_.selectedChannelId(guildId);
  if (!channelId) return;
  if (selectChannel(guildId.toString(), *channelId, std::nullopt)) return;
  const auto window = cache_.get(*channelId);
  if (window && window->length() == 0 && !window->ready() && !window->loadingMore()) {
    cache_.commit(window->withLoadingMore(true));
    notify();
    startFetch(*channelId, std::nullopt, std::nullopt, PAGE_SIZE, std::nullopt);
  }
}

void MessageStore::handleGuildUnavailable(Snowflake guildId, bool unavailable) {
  if (!unavailable) return;
  const auto current = currentChannelId();
  bool changed = false;
  for (const auto channelId : cache_.channelIds()) {
    if (guildOf(channelId) != guildId) continue;
    if (channelId == current) pendingFullHydration_ = true;
    dropWindow(channelId);
    changed = true;
  }
  if (changed) notify();
}

void MessageStore::handleGuildDelete(Snowflake guildId, bool unavailable) {
  handleGuildUnavailable(guildId, unavailable);
  handleCleanup();
}

void MessageStore::handleChannelDelete(Snowflake channelId) {
  if (cache_.get(channelId)) {
    dropWindow(channelId);
    notify();
  }
  handleCleanup();
}

void MessageStore::handleCleanup() {
  bool changed = false;
  for (const auto channelId : cache_.channelIds()) {
    if (channels_.getChannel(channelId)) continue;
    dropWindow(channelId);
    changed = true;
  }
  if (changed) notify();
}

void MessageStore::handleMessagePreload(const boost::json::object& messages) {
  const auto context = recordContext();
  bool changed = false;
  for (const auto& [key, message] : messages) {
    const auto channelId = Snowflake::parse(key);
    const auto messageId = idMember(message, "id");
    const auto* object = message.if_object();
    if (!channelId || !messageId || !object || !object->contains("author")) continue;
    channels_.handleMessageCreate(*channelId, *messageId);
    const auto window = cache_.getOrCreate(*channelId);
    if (window->has(*messageId)) continue;
    try {
      const auto record = window->recordFor(message, context);
      cache_.save(window->receiveMessage(record, false, bottomKeep_));
      changed = true;
    } catch (const JsonTypeError& error) {
      logger_.warn("Ignoring a malformed preloaded message for channel", key, error);
    }
  }
  users_.flushChanges();
  if (changed) notify();
}

// Helpers.

void MessageStore::dropWindow(Snowflake channelId) {
  abortLoad(channelId);
  cache_.clear(channelId);
  environment_.clearScrollPosition(channelId);
}

void MessageStore::updateMessage(Snowflake channelId, Snowflake messageId,
                                 const std::function<MessageRecordPtr(const MessageRecord&)>& fn) {
  const auto window = cache_.get(channelId);
  const auto held = window ? window->get(messageId, true) : nullptr;
  if (!held) return;
  MessageRecordPtr updated;
  try {
    updated = fn(*held);
  } catch (const JsonTypeError& error) {
    logger_.warn("Ignoring a malformed update of message", messageId.toString(), error);
    return;
  }
  if (!updated || updated == held || updated->equals(*held)) return;
  cache_.save(window->update(messageId, [&updated](const MessageRecordPtr&) { return updated; }));
  notify();
}

void MessageStore::rebuildWindows(
    const std::function<bool(const ChannelMessages&)>& applies,
    const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn) {
  bool changed = false;
  cache_.forEach([&](const ChannelMessagesPtr& window) {
    if (!applies(*window)) return;
    std::vector<MessageRecordPtr> rebuilt;
    rebuilt.reserve(window->length());
    for (const auto& message : window->toArray()) {
      try {
        rebuilt.push_back(fn(message));
      } catch (const JsonTypeError& error) {
        logger_.warn("Keeping message", message->id().toString(), "as it was:", error);
        rebuilt.push_back(message);
      }
    }
    // The buffers may hold stale copies too; they are dropped and loaded again when needed.
    cache_.save(window->reset(rebuilt));
    changed = true;
  });
  if (changed) notify();
}

RecordContext MessageStore::recordContext() const {
  auto context = users_.recordContext();
  context.isBlocked = [this](Snowflake userId) { return relationships_.isBlocked(userId); };
  return context;
}

std::optional<Snowflake> MessageStore::currentChannelId() const {
  return environment_.currentChannelId();
}

bool MessageStore::isConnected() const {
  return environment_.isConnected();
}

bool MessageStore::isAtBottom(Snowflake channelId) const {
  return environment_.isAtBottom(channelId);
}

std::optional<Snowflake> MessageStore::guildOf(Snowflake channelId) const {
  if (const auto channel = channels_.getChannel(channelId)) return channel->guildId();
  if (const auto found = channelGuilds_.find(channelId); found != channelGuilds_.end()) {
    return found->second;
  }
  if (const auto window = cache_.get(channelId)) {
    const auto any = window->findOldest([](const MessageRecord&) { return true; });
    if (any) return any->guildId();
  }
  return std::nullopt;
}

void MessageStore::notify() {
  ++changeCount_;
  changes_.notifyChanged();
}

}  // namespace nerix
