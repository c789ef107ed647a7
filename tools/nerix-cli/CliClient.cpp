/*
 * Wraps the client core for one command. The constructor builds the core and a terminal sudo
 * prompt on the client's own event loop. start and startSignedIn run the core's start-up and turn
 * failure into one line. The destructor winds the gateway and loop down before it destroys the
 * prompt and the core.
 */
#include "CliClient.hpp"

#include <chrono>

#include "ClientOrigin.hpp"
#include "lib/BuildConfig.hpp"
#include "lib/SessionManager.hpp"
#include "stores/SudoPromptStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"

namespace nerix::cli {

CliClient::CliClient(LocalStorage& storage, CommandStreams streams) {
  ClientCore::Options options;
  options.clientOrigin = CLIENT_ORIGIN;
  options.insideDesktopShell = false;
  options.userAgent = std::string("nerix-cli/") + NERIX_VERSION;
  core_ = std::make_unique<ClientCore>(loop_.context(), loop_.scheduler(), storage, options);
  // The prompt is built from the core's sudo prompt, so the core must exist before it.
  sudoPrompt_ = std::make_unique<SudoTerminalPrompt>(
      core_->sudoPrompt(), loop_.context().get_executor(), streams.in, streams.errors);
}

CliClient::~CliClient() {
  // The gateway says goodbye and work in flight finishes while the core is still alive; what is
  // left after a short while is dropped with the loop.
  core_->gateway().logout();
  loop_.drain(std::chrono::milliseconds(300));
  sudoPrompt_.reset();
  core_.reset();
}

bool CliClient::start(std::ostream& errors) {
  const auto outcome = run(core_->start());
  if (outcome == ClientStartup::Outcome::Ready) return true;
  if (outcome == ClientStartup::Outcome::ConnectionProblem) {
    errors << "nerix-cli: " << ClientStartup::CONNECTION_PROBLEM_TEXT
           << " (run nerix-cli discover ENDPOINT first)\n";
  } else {
    errors << "nerix-cli: the client could not start\n";
  }
  return false;
}

bool CliClient::startSignedIn(std::ostream& errors) {
  if (!start(errors)) return false;
  // A stored session token is the only test of being signed in; start alone succeeds without one,
  // which login relies on.
  if (core_->session().token()) return true;
  errors << "nerix-cli: not signed in (run nerix-cli login)\n";
  return false;
}

}  // namespace nerix::cli
