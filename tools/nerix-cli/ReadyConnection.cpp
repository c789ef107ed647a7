/*
 * Runs the event loop until the gateway is ready or the attempt has clearly failed. After starting
 * the client and checking for a token, it arms four callbacks that set done: the navigation
 * callback fires when the client moves back to /login, the initialization callback when the stores
 * report ready, the socket callback on a fatal gateway error, and the timer after 30 s. Each
 * callback checks done first, so only the first outcome prints. Only the initialization callback
 * sets ready, which is the result.
 */
#include "ReadyConnection.hpp"

#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "CliClient.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/SessionManager.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"

namespace nerix::cli {

namespace {
constexpr auto READY_TIMEOUT = std::chrono::seconds(30);
}  // namespace

bool connectUntilReady(CliClient& client, std::ostream& errors) {
  if (!client.start(errors)) return false;
  auto& core = client.core();
  if (!core.session().token()) {
    errors << "nerix-cli: not signed in (run nerix-cli login)\n";
    return false;
  }
  bool done = false;
  bool ready = false;
  // The subscriptions are locals whose callbacks capture locals by reference; they stay alive
  // until the function returns.
  const auto navigation = core.subscribeToNavigation([&] {
    if (core.currentPath() != "/login" || done) return;
    errors << "nerix-cli: the instance no longer accepts this session; run nerix-cli login\n";
    done = true;
  });
  const auto readySubscription = core.initialization().subscribe([&] {
    if (!core.initialization().isReady()) return;
    ready = true;
    done = true;
  });
  // An existing socket is reused; a new session is started only when there is none.
  if (!core.gateway().socket()) core.gateway().startSession(core.session().token());
  auto* socket = core.gateway().socket();
  if (!socket) {
    errors << "nerix-cli: could not start the gateway connection\n";
    return false;
  }
  const auto socketSubscription = socket->subscribe([&](const GatewayEvent& event) {
    if (event.kind != GatewayEvent::Kind::FatalError || done) return;
    errors << "nerix-cli: the instance sent a frame the client cannot read: " << event.message
           << '\n';
    done = true;
  });
  boost::asio::steady_timer timeout(client.context(), READY_TIMEOUT);
  timeout.async_wait([&](const boost::system::error_code& error) {
    // A cancelled wait arrives with an error and prints nothing.
    if (error || done) return;
    errors << "nerix-cli: the gateway did not become ready within 30 s\n";
    done = true;
  });
  client.runUntil([&] { return done; });
  // Cancels the wait so that it cannot report a timeout once done was set by another path.
  timeout.cancel();
  return ready;
}

}  // namespace nerix::cli
