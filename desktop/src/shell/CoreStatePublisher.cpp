/*
 * Keeps the core's last state and emits it on the bus when it changes. It also listens for the
 * pages' requests and re-emits the current state to them through the shell's loop.
 */
#include "shell/CoreStatePublisher.hpp"

#include <string>

#include "shell/EventBus.hpp"

namespace nerix::desktop {

std::shared_ptr<CoreStatePublisher> CoreStatePublisher::create(
    EventBus& events, std::function<void(std::function<void()>)> post) {
  auto publisher =
      std::shared_ptr<CoreStatePublisher>(new CoreStatePublisher(events, std::move(post)));
  // Registered after construction because the bus must hold a shared_ptr to the publisher; the
  // handler id is 0 since deliver ignores it.
  publisher->requestListener_ = events.listen(std::string(REQUEST_EVENT), publisher, 0);
  return publisher;
}

CoreStatePublisher::CoreStatePublisher(EventBus& events,
                                       std::function<void(std::function<void()>)> post)
    : events_(events), post_(std::move(post)) {}

CoreStatePublisher::~CoreStatePublisher() = default;

void CoreStatePublisher::detach() {
  events_.unlisten(REQUEST_EVENT, requestListener_);
}

void CoreStatePublisher::publish(const CoreState& state) {
  // Held while emitting, so that a repeated state never overtakes a newer one.
  const std::lock_guard lock(mutex_);
  if (state == current_) return;
  current_ = state;
  events_.emit(STATE_EVENT, state.toJson());
}

CoreState CoreStatePublisher::current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

void CoreStatePublisher::deliver(std::uint64_t, boost::json::object) {
  // The bus holds this publisher as a listener for as long as it runs.
  post_([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->emitCurrent();
  });
}

void CoreStatePublisher::emitCurrent() {
  NERIX_ASSERT_ON_THREAD(shellThread_.isCurrent());
  const std::lock_guard lock(mutex_);
  // Emits under the same lock as publish, so the answer to a request and a state change cannot
  // interleave out of order.
  events_.emit(STATE_EVENT, current_.toJson());
}

}  // namespace nerix::desktop
