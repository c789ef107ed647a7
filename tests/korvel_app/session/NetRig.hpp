/*
 * Test fixture that wires the client's session manager, account manager, authentication store and
 * login flow over in-memory app storage and an encrypted SQLite account database. The environment,
 * gateway, navigator and browser are recording doubles whose logs are exposed as references. Its
 * run helpers drive the io_context with a null scheduler, so waiting never advances virtual time.
 * A second HTTP client reaches the instance's /_control routes to add faults and to read the
 * request log, TOTP codes and outbox.
 */
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AwaitHelpers.hpp"
#include "actions/AuthActionCreators.hpp"
#include "actions/LoginFlow.hpp"
#include "lib/AccountStorage.hpp"
#include "lib/AppStorage.hpp"
#include "lib/HeadlessPlatformAuthenticator.hpp"
#include "lib/HttpClient.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/SecretVault.hpp"
#include "lib/SessionManager.hpp"
#include "lib/SqliteAccountDatabase.hpp"
#include "lib/StorePersistence.hpp"
#include "stores/AccountManager.hpp"
#include "stores/AuthenticationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/RuntimeSnapshotUtils.hpp"
#include "support/InstanceProcess.hpp"
#include "support/SessionDoubles.hpp"
#include "support/StoreDoubles.hpp"

namespace nerix::testing {

// A header of a request in the instance's log, or "<none>".
inline std::string requestHeader(const boost::json::value& entry, const std::string& name) {
  const auto* headers = entry.at("headers").if_object();
  const auto* value = headers ? headers->if_contains(name) : nullptr;
  return value && value->is_string() ? std::string(value->get_string()) : "<none>";
}

// The client's session and sign-in layers wired together as the client wires them, against real
// instances over loopback, on virtual time (which moves only when a test moves it: requests in
// flight keep their time-out timers).
struct NetRig {
  NetRig() {
    // The token is read from the session at each request, so requests made after a sign-in carry
    // it and requests made after a sign-out do not.
    http.setAuthTokenProvider([this] { return session.token(); });
  }

  static RuntimeConfigStore::Options runtimeOptions() {
    RuntimeConfigStore::Options options;
    // connect() replaces this endpoint with the instance's origin before any test traffic.
    options.bootstrapApiEndpoint = "http://127.0.0.1:9/api";
    options.clientOrigin = "";
    return options;
  }

  // Points the client at an instance.
  void connect(const InstanceProcess& instance) {
    awaitVoid(context, nullptr, runtimeConfig.connectToEndpoint(instance.origin()));
  }

  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    return await(context, nullptr, std::move(work));
  }
  void runVoid(boost::asio::awaitable<void> work) { awaitVoid(context, nullptr, std::move(work)); }
  std::string errorOf(boost::asio::awaitable<void> work) {
    return testing::errorOf(context, nullptr, std::move(work));
  }

  // The instance's control routes, reached with a client of their own.
  boost::json::value control(const InstanceProcess& instance, const std::string& method,
                             const std::string& path, const std::string& body = "") {
    HttpRequestOptions request;
    request.method = method;
    request.url = instance.origin() + path;
    request.timeout = 0;
    // An empty body sends no JSON. A non-empty body must be valid JSON, or parse throws before any
    // request is made.
    if (!body.empty()) request.body = boost::json::parse(body);
    return await(context, nullptr, controlClient.request(std::move(request))).json;
  }
  void addFault(const InstanceProcess& instance, const std::string& fault) {
    control(instance, "POST", "/_control/faults", fault);
  }
  boost::json::array requestLog(const InstanceProcess& instance) {
    // at() throws if the instance's answer lacks the key, which fails the calling test.
    return control(instance, "GET", "/_control/requests").at("requests").as_array();
  }
  std::string currentTotp(const InstanceProcess& instance, const std::string& email) {
    // The email is put into the query without encoding.
    return std::string(
        control(instance, "GET", "/_control/totp?email=" + email).at("code").as_string());
  }
  boost::json::array outbox(const InstanceProcess& instance) {
    return control(instance, "GET", "/_control/outbox").at("messages").as_array();
  }

  // Members are built in declaration order. The context comes before the transports, storage
  // before persistence and account storage, runtimeConfig before the environment, and the session
  // before the stores and the flow. Reordering would hand references to members not yet built.
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  HttpTransport controlTransport{context, {}};
  HttpClient controlClient{scheduler, controlTransport};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  StorePersistence persistence{*storage};
  RuntimeConfigStore runtimeConfig{http, persistence, runtimeOptions()};
  // A random key per rig, so secrets stored by one rig cannot be read by another.
  std::shared_ptr<const SecretVault> vault =
      std::make_shared<SecretVault>(SecretVault::randomKey());
  AccountStorage accountStorage{
      scheduler, *storage, std::make_unique<SqliteAccountDatabase>(storage->database(), vault)};
  RecordingSessionEnvironment environment{&runtimeConfig};
  RecordingGatewaySessions gateway;
  RecordingNavigator navigator;
  RecordingBrowser browser;
  NoPushNotifications push;
  // These alias the doubles' logs so tests can read what was recorded directly from the rig.
  std::vector<std::string>& events = environment.events;
  std::vector<std::string>& gatewayStarts = gateway.starts;
  std::vector<std::string>& navigations = navigator.navigations;
  std::vector<std::string>& opened = browser.opened;
  SessionManager session{scheduler, http, *storage, accountStorage, environment};
  AccountManager accounts{session, http, gateway, navigator, push};
  AuthenticationStore authentication{session, navigator};
  HeadlessPlatformAuthenticator authenticator;
  AuthActionCreators actions{http, AuthRequestSettings{true}};
  // The flow uses the same AuthRequestSettings{true} as actions, unlike the browser side of
  // MoreFlowsNetTest.
  LoginFlow flow{actions, accounts,  authentication, authenticator, AuthRequestSettings{true},
                 gateway, navigator, runtimeConfig,  browser};
};

}  // namespace nerix::testing
