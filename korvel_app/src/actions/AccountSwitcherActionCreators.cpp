#include "actions/AccountSwitcherActionCreators.hpp"

#include "lib/SessionExpiredError.hpp"

namespace nerix {

namespace asio = boost::asio;

AccountSwitcherActionCreators::AccountSwitcherActionCreators(AccountManager& accounts,
                                                             LoginFlow& flow, Logger logger)
    : accounts_(accounts), flow_(flow), logger_(std::move(logger)) {}

asio::awaitable<AccountSwitcherActionCreators::Outcome> AccountSwitcherActionCreators::switchTo(
    std::string userId) {
  Outcome outcome;
  std::exception_ptr failure;
  try {
    co_await accounts_.switchToAccount(userId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    outcome.ok = true;
    co_return outcome;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const SessionExpiredError&) {
    const auto account = accounts_.session().account(userId);
    const auto email = account && account->userData ? account->userData->email : std::nullopt;
    flow_.openBrowserLogin(email);
    outcome.reloginOpened = true;
    co_return outcome;
  } catch (const NerixError& error) {
    logger_.error("Failed to switch account", error);
  }
  outcome.error = std::string(SWITCH_FAILED);
  co_return outcome;
}

asio::awaitable<AccountSwitcherActionCreators::Outcome>
AccountSwitcherActionCreators::signOutCurrent() {
  Outcome outcome;
  std::exception_ptr failure;
  try {
    co_await accounts_.logout();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to log out", failure);
    outcome.error = std::string(LOGOUT_FAILED);
  } else {
    outcome.ok = true;
  }
  co_return outcome;
}

asio::awaitable<AccountSwitcherActionCreators::Outcome> AccountSwitcherActionCreators::signOutOther(
    std::string userId) {
  Outcome outcome;
  std::exception_ptr failure;
  try {
    co_await accounts_.removeStoredAccount(std::move(userId));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logger_.error("Failed to remove account", failure);
    outcome.error = std::string(REMOVE_FAILED);
  } else {
    outcome.ok = true;
  }
  co_return outcome;
}

std::string_view AccountSwitcherActionCreators::primaryActionLabel(const SessionAccount& account) {
  return account.isValid ? SWITCH_LABEL : RELOGIN_LABEL;
}

AccountSwitcherActionCreators::Confirmation AccountSwitcherActionCreators::confirmation(
    std::string_view displayName, bool isCurrent, bool othersStored) {
  Confirmation confirmation;
  confirmation.title = "Sign out of " + std::string(displayName);
  confirmation.body = std::string(!isCurrent     ? SIGN_OUT_OTHER
                                  : othersStored ? SIGN_OUT_CURRENT_WITH_OTHERS
                                                 : SIGN_OUT_CURRENT_ALONE);
  confirmation.button = std::string(SIGN_OUT_BUTTON);
  return confirmation;
}

}  // namespace nerix
