#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "actions/LoginFlow.hpp"
#include "lib/SessionEnvironment.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/RuntimeSnapshotUtils.hpp"
#include "stores/gateway/GatewaySessions.hpp"

// What the session and sign-in layers take from the rest of the client, as tests observe it.
namespace nerix::testing {

// Records the gateway sessions started; its connection states are set by the test.
class RecordingGatewaySessions final : public GatewaySessions {
 public:
  void startSession(std::optional<std::string> token) override {
    starts.push_back(token.value_or(""));
  }
  bool isConnected() const override { return connected; }
  bool isConnecting() const override { return connecting; }
  bool hasSocket() const override { return socket; }

  std::vector<std::string> starts;
  bool connected = false;
  bool connecting = false;
  bool socket = false;
};

// Snapshots go through a real runtime configuration when one is given; every other call is
// recorded by name.
class RecordingSessionEnvironment final : public SessionEnvironment {
 public:
  explicit RecordingSessionEnvironment(RuntimeConfigStore* runtimeConfig = nullptr)
      : runtimeConfig_(runtimeConfig) {}
  boost::json::object takeRuntimeSnapshot() const override {
    return runtimeConfig_ ? RuntimeSnapshotUtils::takeSnapshot(*runtimeConfig_)
                          : boost::json::object{};
  }
  void applyRuntimeSnapshot(const boost::json::object& snapshot) override {
    applied.push_back(snapshot);
    if (runtimeConfig_) RuntimeSnapshotUtils::applySnapshot(*runtimeConfig_, snapshot);
  }
  void closeAllLayers() override { events.push_back("closeAllLayers"); }
  void logoutGateway() override { events.push_back("logoutGateway"); }
  void clearSudoToken() override { events.push_back("clearSudoToken"); }

  std::vector<std::string> events;
  std::vector<boost::json::object> applied;

 private:
  RuntimeConfigStore* runtimeConfig_;
};

class RecordingBrowser final : public LoginFlow::Browser {
 public:
  void openExternal(std::string url) override { opened.push_back(std::move(url)); }
  std::vector<std::string> opened;
};

}  // namespace nerix::testing
