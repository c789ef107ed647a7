/*
 * Keeps listeners in a vector under a mutex and delivers each emission to a snapshot of that
 * event's listeners. Each listener gets its own message wrapping the payload as {event, id,
 * payload}.
 */
#include "shell/EventBus.hpp"

#include <algorithm>
#include <boost/json/object.hpp>

namespace nerix::desktop {

std::uint64_t EventBus::listen(std::string event, std::shared_ptr<CallbackTarget> target,
                               std::uint64_t handlerId) {
  const std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  // The owner name is captured at registration, so removeOwner matches what the target reported
  // then.
  auto owner = target->owner();
  listeners_.push_back({id, std::move(event), std::move(owner), std::move(target), handlerId});
  return id;
}

bool EventBus::unlisten(std::string_view event, std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto it = std::find_if(listeners_.begin(), listeners_.end(),
                               [&](const Listener& l) { return l.id == id && l.event == event; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventBus::removeOwner(std::string_view owner) {
  const std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner == owner; });
}

void EventBus::emit(std::string_view event, const boost::json::value& payload) {
  // This lock is still held during delivery, so a listener that wants to emit in response must
  // post that work elsewhere, as the core-state publisher does.
  const std::lock_guard emitting(emitMutex_);
  std::vector<Listener> targets;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
      if (listener.event == event) targets.push_back(listener);
    }
  }
  for (const auto& listener : targets) {
    boost::json::object message;
    message["event"] = event;
    message["id"] = listener.id;
    message["payload"] = payload;
    listener.target->deliver(listener.handlerId, std::move(message));
  }
}

std::size_t EventBus::listenerCount(std::string_view event) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; }));
}

}  // namespace nerix::desktop
