#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "actions/LoginFlow.hpp"
#include "lib/Logger.hpp"
#include "stores/AccountManager.hpp"

namespace nerix {

// The account switcher's actions over `AccountManager`, with the texts they show.
class AccountSwitcherActionCreators {
 public:
  static constexpr std::string_view SWITCH_FAILED =
      "We couldn't switch accounts. Please try again.";
  static constexpr std::string_view LOGOUT_FAILED = "Logging out failed. Try again in a moment.";
  static constexpr std::string_view REMOVE_FAILED =
      "Could not remove this account. Please try again.";
  static constexpr std::string_view RELOGIN_LABEL = "Re-login";
  static constexpr std::string_view SWITCH_LABEL = "Switch to this account";
  static constexpr std::string_view SIGN_OUT_BUTTON = "Sign out";
  static constexpr std::string_view SIGN_OUT_CURRENT_WITH_OTHERS =
      "Signing out will bring you to the login screen so you can pick another account.";
  static constexpr std::string_view SIGN_OUT_CURRENT_ALONE =
      "Signing out will bring you to the login screen.";
  static constexpr std::string_view SIGN_OUT_OTHER =
      "Signing out will remove this account from the device.";

  struct Outcome {
    bool ok = false;
    std::optional<std::string> error;
    // The account's token was rejected: the browser login was opened for it.
    bool reloginOpened = false;
  };

  struct Confirmation {
    std::string title;
    std::string body;
    std::string button;
  };

  AccountSwitcherActionCreators(AccountManager& accounts, LoginFlow& flow,
                                Logger logger = Logger("AccountSwitcher"));

  // A rejected token opens the browser login with the account's e-mail prefilled.
  boost::asio::awaitable<Outcome> switchTo(std::string userId);
  boost::asio::awaitable<Outcome> signOutCurrent();
  boost::asio::awaitable<Outcome> signOutOther(std::string userId);

  // "Re-login" for an account whose token was rejected, else "Switch to this account".
  static std::string_view primaryActionLabel(const SessionAccount& account);
  // The sign-out confirmation: title "Sign out of <name>" and the text for the case.
  static Confirmation confirmation(std::string_view displayName, bool isCurrent, bool othersStored);

 private:
  AccountManager& accounts_;
  LoginFlow& flow_;
  Logger logger_;
};

}  // namespace nerix
