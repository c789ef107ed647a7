#pragma once

// The write path's tests share this: the signed-in client core with #general open, and ways to
// start sends and read what the instance and the window have.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "actions/MessageActionCreators.hpp"
#include "korvel_app/messages/SignedInCoreRig.hpp"

namespace nerix::testing {

inline const std::string MESSAGES_PATH = "/api/v1/channels/*/messages";

class MessageWriteTest : public testing::SignedInCoreTest {
 protected:
  // Starts a send without waiting for it; its outcome lands in `result`.
  void startSend(Snowflake channel, std::string content,
                 std::optional<std::optional<boost::json::value>>& result) {
    boost::asio::co_spawn(
        context,
        [](MessageActionCreators& actions, Snowflake channelId, std::string text,
           std::optional<std::optional<boost::json::value>>& out) -> boost::asio::awaitable<void> {
          out = co_await actions.sendMessage(channelId, std::move(text));
        }(core->messageActions(), channel, std::move(content), result),
        boost::asio::detached);
  }
  // The POSTs of messages the instance saw so far, and which fault answered each.
  std::vector<std::string> messagePosts() {
    std::vector<std::string> out;
    for (const auto& entry : requestLog()) {
      if (entry.method != "POST" || !entry.target.ends_with("/messages")) continue;
      out.push_back(entry.faulted ? "fault" : "sent");
    }
    return out;
  }
  // The newest contents of a channel, oldest first, as another client reads them.
  std::vector<std::string> channelContents(Snowflake channel, int limit) {
    const auto page = control
                          .get("/api/v1/channels/" + channel.toString() +
                                   "/messages?limit=" + std::to_string(limit),
                               "nerix-dev-session-grace")
                          .json();
    std::vector<std::string> out;
    for (const auto& message : page.as_array()) {
      out.insert(out.begin(), std::string(message.at("content").as_string()));
    }
    return out;
  }
  MessageRecordPtr shownWithContent(const std::string& content) {
    const auto window = core->messages().getCachedMessages(GENERAL);
    if (!window) return nullptr;
    for (const auto& message : window->toArray()) {
      if (message->content() == content) return message;
    }
    return nullptr;
  }
};

}  // namespace nerix::testing
