/*
 * Runs the client core on an event loop with its own thread, while the shell's thread only posts
 * work to it. The constructor queues setUp and starts the loop with tearDown as its final step, so
 * the application is opened, used and destroyed on the core's thread. Actions go in through
 * runAction, and their outcomes are posted back to the shell's loop. View updates are batched per
 * loop turn into one event, and state changes pass through the publisher, which skips repeats.
 */
#include "shell/CoreHost.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "lib/Logger.hpp"
#include "shell/CoreStatePublisher.hpp"
#include "shell/EventBus.hpp"

namespace nerix::desktop {

namespace {
const Logger kLogger("CoreHost");
// How long work in flight (the gateway's goodbye, a request) may take once the shell ends.
constexpr std::chrono::milliseconds DRAIN{300};
}  // namespace

// Members initialise in declaration order, so postToShell_ copies the function before it is moved
// into the publisher; reordering those members would hand postToShell_ a moved-from function.
CoreHost::CoreHost(EventBus& events, PostToShell postToShell, Options options)
    : options_(std::move(options)),
      events_(events),
      postToShell_(postToShell),
      publisher_(CoreStatePublisher::create(events, std::move(postToShell))) {
  // Posted before the loop starts, so setUp is the loop's first work.
  loop_.post([this] { setUp(); });
  loop_.start([this] { tearDown(); });
}

CoreHost::~CoreHost() {
  stop();
  publisher_->detach();
}

void CoreHost::stop() {
  NERIX_ASSERT_ON_THREAD(shellThread_.isCurrent());
  // stopped_ is only read and written on the shell's thread, so this check needs no lock.
  if (stopped_) return;
  stopped_ = true;
  loop_.post([this] {
    NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
    trace("core stopping");
    // The pages keep the last state they heard.
    if (application_) application_->stop();
  });
  // Queued work, including the stop posted above, gets up to DRAIN to finish before the loop ends
  // and runs tearDown on its thread.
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
    application_->setViewListener(
        [this](boost::json::object update) { queueView(std::move(update)); });
    trace("core started");
    application_->start();
  } catch (const std::exception& error) {
    kLogger.error("The client core could not be set up: ", error.what());
    // A failed open or start is not rethrown; the pages learn of it as the FAILED state.
    publish(ClientApplication::State::Failed);
  }
}

void CoreHost::tearDown() {
  // Everything of the core ends on its own thread, before its loop goes.
  close();
  trace("core stopped");
}

void CoreHost::close() {
  // The subscription goes first, so no state callback can reach application_ while it is being
  // destroyed.
  stateChanges_ = ChangeNotifier::Subscription();
  application_.reset();
  pendingViews_.clear();
}

void CoreHost::runAction(std::string action, boost::json::value args,
                         std::function<void(ClientApplication::ActionOutcome)> done) {
  NERIX_ASSERT_ON_THREAD(shellThread_.isCurrent());
  if (stopped_) {
    // Answered at once on the caller's thread, not through the shell's loop, since no core work
    // will run.
    done(ClientApplication::ActionOutcome{false, nullptr, "The client has stopped"});
    return;
  }
  // The outcome goes back to the shell's loop, where the page's call is answered.
  auto answer = [post = postToShell_,
                 done = std::move(done)](ClientApplication::ActionOutcome outcome) mutable {
    post([done = std::move(done), outcome = std::move(outcome)]() mutable {
      done(std::move(outcome));
    });
  };
  loop_.post([this, action = std::move(action), args = std::move(args),
              answer = std::move(answer)]() mutable {
    NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
    if (action == RETRY_ACTION) {
      trace("core reloading");
      close();
      setUp();
      // Answers success whatever setUp did: a failed reopen reaches the pages as the FAILED state,
      // not through this outcome.
      answer(ClientApplication::ActionOutcome{true, nullptr, {}});
      return;
    }
    if (!application_) {
      answer(ClientApplication::ActionOutcome{false, nullptr, "The client is not running"});
      return;
    }
    application_->runAction(std::move(action), std::move(args), std::move(answer));
  });
}

void CoreHost::queueView(boost::json::object update) {
  NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
  // Updates of one turn of the loop (the views' frame timers fire together) travel as one event.
  if (pendingViews_.empty()) loop_.post([this] { flushViews(); });
  pendingViews_.push_back(std::move(update));
}

void CoreHost::flushViews() {
  NERIX_ASSERT_ON_THREAD(loop_.isLoopThread());
  if (pendingViews_.empty()) return;
  boost::json::object payload{{"updates", std::move(pendingViews_)}};
  // Reset explicitly so the next queueView sees no pending batch and schedules a fresh flush.
  pendingViews_ = boost::json::array();
  events_.emit(VIEW_EVENT, payload);
}

void CoreHost::publish(ClientApplication::State state) {
  publish(CoreState{std::string(ClientApplication::toString(state)),
                    std::string(ClientApplication::describe(state))});
}

void CoreHost::publish(CoreState state) {
  // Checked here as well so that a repeated state is not traced; the publisher makes its own check
  // under its lock.
  if (state == publisher_->current()) return;
  trace("core state " + state.state);
  publisher_->publish(state);
}

}  // namespace nerix::desktop
