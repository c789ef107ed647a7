#pragma once

#include <boost/json/parse.hpp>
#include <memory>
#include <string>
#include <vector>

#include "actions/ClientRoutes.hpp"
#include "korvel_app/session/AwaitHelpers.hpp"
#include "korvel_app/session/SessionRig.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/router/Router.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix::testing {

// The client's route tree over a real session manager (in-memory storage) and channel store,
// with the navigation store following the router.
struct NavigationRig {
  // Stores a session for the initial load to find.
  void rememberSession() {
    session.storage->setItem(std::string(StorageKeys::TOKEN), "token-1");
    session.storage->setItem(std::string(StorageKeys::USER_ID), "1");
  }
  void loadSession() {
    awaitVoid(session.context, &session.scheduler, session.session.initialize());
  }
  void startAt(std::string_view href) {
    router = std::make_unique<Router>(
        ClientRoutes::build({session.session, channels, navigation, *scope}), Router::Options{});
    router->start(href);
    navigation.initialize(*router);
  }
  // Lets work the guards started (the session's initial load) finish.
  void settle() {
    runUntil(session.context, &session.scheduler, [this] { return scope->running() == 0; });
  }
  void addChannel(const std::string& json) {
    channels.handleChannelCreate(boost::json::parse(json));
  }
  std::string href() const { return router->state().location.href(); }
  std::size_t historySize() const { return router->history().entries().size(); }

  SessionRig session;
  RecordingNavigator navigator;
  RecordingMemberRequests memberRequests;
  UserStore users{localInstance()};
  RelationshipStore relationships{users};
  GuildMemberStore members{users, session.scheduler, memberRequests};
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuild};
  ChannelStore channels{users, names, navigator};
  NavigationStore navigation;
  std::unique_ptr<Router> router;
  // Declared last: its coroutines end before the router they use goes.
  std::unique_ptr<CoroutineScope> scope =
      std::make_unique<CoroutineScope>(session.context.get_executor(), Logger("test"));
};

}  // namespace nerix::testing
