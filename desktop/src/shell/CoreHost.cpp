#include "shell/CoreHost.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "lib/Logger.hpp"
#include "shell/CoreStatePublisher.hpp"

namespace nerix::desktop {

namespace {
const Logger kLogger("CoreHost");
// How long work in flight (the gateway's goodbye, a request) may take once the shell ends.
constexpr std::chrono::milliseconds DRAIN{300};
}  // namespace

CoreHost::CoreHost(EventBus& events, PostToShell postToShell, Options options)
    : options_(std::move(options)),
      publisher_(CoreStatePublisher::create(events, std::move(postToShell))) {
  loop_.post([this] { setUp(); });
  loop_.start([this] { tearDown(); });
}

CoreHost::~CoreHost() {
  stop();
  publisher_->detach();
}

void CoreHost::stop() {
  NERIX_ASSERT_ON_THREAD(shellThread_.isCurrent());
  if (stopped_) return;
  stopped_ = true;
  loop_.post([this] {
    NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
    trace("core stopping");
    // The pages keep the last state they heard.
    if (application_) application_->stop();
  });
  loop_.stop(DRAIN);
}

CoreState CoreHost::state() const {
  return publisher_->current();
}

void CoreHost::trace(const std::string& line) const {
  if (options_.trace) options_.trace(line);
}

void CoreHost::setUp() {
  NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
  try {
    application_ = options_.open(loop_.context(), loop_.scheduler());
    if (!application_) throw std::logic_error("no client application was opened");
    stateChanges_ = application_->subscribe([this] { publish(application_->state()); });
    trace("core started");
    application_->start();
  } catch (const std::exception& error) {
    kLogger.error("The client core could not be set up: ", error.what());
    publish(ClientApplication::State::Failed);
  }
}

void CoreHost::tearDown() {
  // Everything of the core ends on its own thread, before its loop goes.
  stateChanges_ = ChangeNotifier::Subscription();
  application_.reset();
  trace("core stopped");
}

void CoreHost::publish(ClientApplication::State state) {
  publish(CoreState{std::string(ClientApplication::toString(state)),
                    std::string(ClientApplication::describe(state))});
}

void CoreHost::publish(CoreState state) {
  if (state == publisher_->current()) return;
  trace("core state " + state.state);
  publisher_->publish(state);
}

}  // namespace nerix::desktop
