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

  // Hands out `runtime` and takes snapshots back into it, pointing the REST client at their API;
  // every other call is recorded.
  class Environment final : public SessionEnvironment {
   public:
    explicit Environment(SessionRig& rig) : rig_(rig) {}
    boost::json::object takeRuntimeSnapshot() const override { return rig_.runtime; }
    void applyRuntimeSnapshot(const boost::json::object& snapshot) override {
      rig_.calls.push_back("applyRuntimeSnapshot");
      rig_.runtime = snapshot;
      if (const auto* api = snapshot.if_contains("apiEndpoint"); api && api->is_string()) {
        rig_.http.setBaseUrl(std::string(api->get_string()), 1);
      }
    }
    void closeAllLayers() override { rig_.calls.push_back("closeAllLayers"); }
    void logoutGateway() override { rig_.calls.push_back("logoutGateway"); }
    void clearSudoToken() override { rig_.calls.push_back("clearSudoToken"); }

   private:
    SessionRig& rig_;
  };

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
  Environment environment{*this};
  SessionManager session{scheduler, http, *storage, accountStorage, environment};
};

}  // namespace nerix::testing
