#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nerix::desktop {

// Reception of links of the shell's schemes. The links of the launch that started the program
// are its current links ("plugin:deep-link|get_current"); later links are reported to the
// subscribers of "deep-link://new-url" as the JSON text of an array of addresses.
class DeepLinkService {
 public:
  using Subscriber = std::function<void(std::string_view payload)>;

  DeepLinkService(std::vector<std::string> schemes, std::vector<std::string> launchArguments);

  const std::vector<std::string>& schemes() const { return schemes_; }
  // The launch's links, or empty.
  const std::vector<std::string>& currentLinks() const { return current_; }
  void subscribeNewUrl(Subscriber subscriber);
  // Reports received links (the notification's payload as it arrived).
  void report(std::string_view payload);

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
  std::mutex mutex_;
  std::vector<Subscriber> subscribers_;
};

}  // namespace nerix::desktop
