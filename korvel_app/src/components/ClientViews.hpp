#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ClientStartup.hpp"
#include "components/ViewSink.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class AppViewModel;
class ClientCore;
class GuildRailViewModel;
class MessageRecord;
class MessagesViewModel;
class SidebarViewModel;
class SignInViewModel;
class ViewModel;

// What the window shows and what it can do: every view model of the client core, publishing to
// one sink, and the named actions the page sends back. The page can do nothing the core does
// not offer here; unknown actions and bad arguments are refused with a clear error.
class ClientViews {
 public:
  ClientViews(ClientCore& core, ViewSink& sink);
  ~ClientViews();
  ClientViews(const ClientViews&) = delete;
  ClientViews& operator=(const ClientViews&) = delete;

  // Runs one action; its outcome is JSON. Throws ValidationError for an unknown action or bad
  // arguments, and passes on what the action itself throws.
  boost::asio::awaitable<boost::json::value> handleAction(std::string action,
                                                          boost::json::value args);
  // Every view sent again, at once: a page that just loaded.
  void republishAll();
  // Every pending update sent now (tests, a page's first request).
  void flushAll();
  void setStartupOutcome(ClientStartup::Outcome outcome);

  AppViewModel& app() { return *app_; }
  SignInViewModel& signIn() { return *signIn_; }
  GuildRailViewModel& guildRail() { return *guildRail_; }
  SidebarViewModel& sidebar() { return *sidebar_; }
  MessagesViewModel& messages() { return *messages_; }

 private:
  using Action = std::function<boost::asio::awaitable<boost::json::value>(boost::json::value args)>;
  void addActions();
  void navigate(const std::string& path);
  boost::asio::awaitable<boost::json::value> openLink(const std::string& url,
                                                      std::optional<Snowflake> channelId,
                                                      bool confirmed, bool trustHost);
  boost::asio::awaitable<boost::json::value> sendMessage(Snowflake channelId, std::string content);
  void startEdit(Snowflake channelId, const std::shared_ptr<const MessageRecord>& message);

  ClientCore& core_;
  std::unique_ptr<AppViewModel> app_;
  std::unique_ptr<SignInViewModel> signIn_;
  std::unique_ptr<GuildRailViewModel> guildRail_;
  std::unique_ptr<SidebarViewModel> sidebar_;
  std::unique_ptr<MessagesViewModel> messages_;
  std::map<std::string, Action, std::less<>> actions_;
  std::unique_ptr<CoroutineScope> scope_;
  // While the pins panel is open, a list that a pins update emptied is loaded again.
  ChangeNotifier::Subscription pinsFollower_;
};

}  // namespace nerix
