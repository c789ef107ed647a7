#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "actions/IpAuthorizationPollResult.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

// The IP-authorisation screen's model: polls the service at once and then 2000 ms after each
// answer until the address is approved (the login then completes), and stops after 3 failed
// polls in a row (a successful answer in between resets the count). Resending the e-mail waits
// for a countdown that starts at the service's `resend_available_in` and restarts at 30 seconds.
class IpAuthorizationPoller {
 public:
  static constexpr std::int64_t POLL_INTERVAL_MS = 2000;
  static constexpr int MAX_FAILURES = 3;
  static constexpr std::int64_t RESEND_DELAY_SECONDS = 30;
  static constexpr std::string_view MAX_RETRIES_MESSAGE =
      "Failed to poll IP authorization after max retries";

  enum class State { Idle, Polling, Completed, Failed, Stopped };

  using Poll = std::function<boost::asio::awaitable<IpAuthorizationPollResult>()>;
  using Resend = std::function<boost::asio::awaitable<void>()>;
  // Called once with the approved session (token and user id both present).
  using Complete = std::function<boost::asio::awaitable<void>(IpAuthorizationPollResult)>;

  IpAuthorizationPoller(Scheduler& scheduler, Poll poll, Resend resend, Complete complete,
                        std::int64_t resendAvailableInSeconds,
                        Logger logger = Logger("IpAuthorizationPoller"));
  // Stops polling; a poll in flight is ignored when it answers.
  ~IpAuthorizationPoller();
  IpAuthorizationPoller(const IpAuthorizationPoller&) = delete;
  IpAuthorizationPoller& operator=(const IpAuthorizationPoller&) = delete;

  // Starts polling (and the resend countdown) on `executor`.
  void start(const boost::asio::any_io_executor& executor);
  void stop();
  // Resends the e-mail and restarts the countdown; false while the countdown runs.
  boost::asio::awaitable<bool> resend();

  State state() const { return state_->state; }
  int consecutiveFailures() const { return state_->failures; }
  std::int64_t pollCount() const { return state_->polls; }
  // A poll was sent and has not been answered yet.
  bool isRequestInFlight() const { return state_->inFlight; }
  // Seconds until the e-mail may be sent again; 0 when it may.
  std::int64_t resendCountdown() const { return state_->countdown; }
  bool canResend() const { return state_->countdown == 0; }
  const std::optional<std::string>& error() const { return state_->error; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return state_->changes.subscribe(std::move(listener));
  }

 private:
  // Shared with the polling coroutine, which may outlive this object by one answer.
  struct Shared {
    Scheduler* scheduler = nullptr;
    Poll poll;
    Resend resend;
    Complete complete;
    Logger logger{"IpAuthorizationPoller"};
    State state = State::Idle;
    int failures = 0;
    std::int64_t polls = 0;
    bool inFlight = false;
    std::int64_t countdown = 0;
    std::optional<std::string> error;
    TimerHandle tick;
    ChangeNotifier changes;
  };

  static boost::asio::awaitable<void> run(std::shared_ptr<Shared> shared);
  static void startCountdown(const std::shared_ptr<Shared>& shared, std::int64_t seconds);
  static void scheduleTick(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> state_;
  // Made when polling first starts, on its executor; the polling ends with the poller.
  std::unique_ptr<CoroutineScope> scope_;
};

}  // namespace nerix
