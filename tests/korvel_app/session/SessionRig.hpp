#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedAccountDatabase.hpp"
#include "lib/AccountStorage.hpp"
#include "lib/AppStorage.hpp"
#include "lib/HttpClient.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/SessionManager.hpp"

namespace nerix::testing {

// A session manager over in-memory storage and a scripted account database, with an environment
// that records what it was asked to do. The REST client points at `apiBase`.
struct SessionRig {
  explicit SessionRig(const std::string& apiBase = "http://127.0.0.1:9/api") {
    http.setBaseUrl(apiBase, 1);
    http.setAuthTokenProvider([this] { return session.token(); });
  }

  SessionEnvironment environment() {
    SessionEnvironment env;
    env.takeRuntimeSnapshot = [this] { return runtime; };
    env.applyRuntimeSnapshot = [this](const boost::json::object& snapshot) {
      calls.push_back("applyRuntimeSnapshot");
      runtime = snapshot;
      if (const auto* api = snapshot.if_contains("apiEndpoint"); api && api->is_string()) {
        http.setBaseUrl(std::string(api->get_string()), 1);
      }
    };
    env.closeAllLayers = [this] { calls.push_back("closeAllLayers"); };
    env.logoutGateway = [this] { calls.push_back("logoutGateway"); };
    env.clearSudoToken = [this] { calls.push_back("clearSudoToken"); };
    return env;
  }

  boost::asio::io_context context;
  ManualScheduler scheduler{1'000'000};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ScriptedAccountDatabase> owned =
      std::make_unique<ScriptedAccountDatabase>(scheduler);
  ScriptedAccountDatabase& database = *owned;
  AccountStorage accountStorage{scheduler, *storage, std::move(owned)};
  // The runtime configuration the environment hands out and takes back.
  boost::json::object runtime{{"apiEndpoint", "http://127.0.0.1:9/api"}};
  std::vector<std::string> calls;
  SessionManager session{scheduler, http, *storage, accountStorage, environment()};
};

}  // namespace nerix::testing
