/*
 * Holds the schemes and the links found in the launch arguments, and passes later payloads to
 * subscribers unparsed.
 */
#include "shell/DeepLinkService.hpp"

#include "shell/DeepLinks.hpp"

namespace nerix::desktop {

DeepLinkService::DeepLinkService(std::vector<std::string> schemes,
                                 std::vector<std::string> launchArguments)
    : schemes_(std::move(schemes)), current_(linksInArguments(launchArguments, schemes_)) {}

void DeepLinkService::subscribeNewUrl(Subscriber subscriber) {
  const std::lock_guard lock(mutex_);
  subscribers_.push_back(std::move(subscriber));
}

void DeepLinkService::report(std::string_view payload) {
  std::vector<Subscriber> subscribers;
  {
    const std::lock_guard lock(mutex_);
    subscribers = subscribers_;
  }
  // Subscribers run on a copy outside the lock, so one of them may subscribe another without
  // deadlocking.
  for (const auto& subscriber : subscribers) subscriber(payload);
}

}  // namespace nerix::desktop
