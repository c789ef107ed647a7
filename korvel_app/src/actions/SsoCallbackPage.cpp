/*
 * Handles the SSO provider's return to the app. An `error` parameter in the query, or a missing
 * `code` or `state`, ends at once with a message. Otherwise it completes the SSO exchange under a
 * timeout and then completes the login. On success it reports the same-origin path to go to and
 * hands the raw target to the login flow.
 */
#include "actions/SsoCallbackPage.hpp"

#include "actions/RedirectUtils.hpp"
#include "lib/AbortSignal.hpp"
#include "lib/HttpResponseError.hpp"

namespace nerix {

namespace asio = boost::asio;

SsoCallbackPage::SsoCallbackPage(LoginFlow& flow, Scheduler& scheduler, Logger logger)
    : flow_(flow), scheduler_(scheduler), logger_(std::move(logger)) {}

asio::awaitable<SsoCallbackPage::Outcome> SsoCallbackPage::handle(std::string query) {
  Outcome outcome;
  const auto error = RedirectUtils::parameter(query, "error");
  if (error && !error->empty()) {
    const auto description = RedirectUtils::parameter(query, "error_description");
    // The description is appended after a colon when present, for example "access_denied:
    // cancelled".
    outcome.error = description && !description->empty() ? *error + ": " + *description : *error;
    co_return outcome;
  }
  const auto code = RedirectUtils::parameter(query, "code");
  const auto state = RedirectUtils::parameter(query, "state");
  if (!code || code->empty() || !state || state->empty()) {
    outcome.error = std::string(MISSING_CODE);
    co_return outcome;
  }

  // Without an answer in time the request is abandoned and the page says so.
  auto signal = std::make_shared<AbortSignal>();
  bool timedOut = false;
  // The timer aborts the shared signal and sets `timedOut`, which is how the failure path tells a
  // timeout from other errors.
  auto timer = scheduler_.schedule(TIMEOUT_MS, [signal, &timedOut] {
    timedOut = true;
    signal->abort();
  });
  SsoCompletion completion;
  std::exception_ptr failure;
  try {
    completion = co_await flow_.actions().completeSso(*code, *state, signal);
    // The timeout covers only the SSO exchange; the timer is stopped before `completeLogin`
    // starts.
    timer.cancel();
    co_await flow_.completeLogin(completion.token, completion.userId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Also cancels the timer when the exchange threw before the earlier cancel.
  timer.cancel();
  if (failure) {
    // A timeout gives its fixed message whatever exception the aborted request raised, and it is
    // not logged.
    if (timedOut) {
      outcome.error = std::string(TIMED_OUT);
    } else {
      logger_.error("SSO sign-in failed:", failure);
      try {
        std::rethrow_exception(failure);
      } catch (const HttpResponseError& e) {
        // The message from the response body is preferred over the exception text.
        outcome.error = e.bodyMessage().value_or(e.what());
      } catch (const std::exception& e) {
        outcome.error = e.what();
      }
    }
    co_return outcome;
  }
  outcome.completed = true;
  // The target is passed through `sameOriginPath`, so an absent or foreign target gives "/".
  outcome.redirectedTo = RedirectUtils::sameOriginPath(completion.redirectTo);
  flow_.finishOnLoginPage(completion.redirectTo);
  co_return outcome;
}

}  // namespace nerix
