#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"

namespace nerix {

class ClientCore;
class IpAuthorizationPoller;
class MfaScreen;

// The sign-in screens: the instance's address, e-mail and password, the second factor, the wait
// for an e-mailed approval of a new address, registration, a forgotten password, and the
// remembered accounts.
//
// {"step": "instance"|"credentials"|"mfa"|"ipWait"|"register"|"forgot", "busy",
//  "instance": {"address", "label"?}, "email", "errors": {field: text}, "formError"?,
//  "notice"?, "mfa": {"methods": [...], "method"?, "hint", "smsSent"}?,
//  "ipWait": {"email", "resendIn", "error"?}?,
//  "accounts": [{"userId", "name", "instance", "valid", "current"}]}
class SignInViewModel final : public ViewModel {
 public:
  SignInViewModel(ClientCore& core, ViewSink& sink);
  ~SignInViewModel() override;

  boost::json::object snapshot() const override;

  // The page's sign-in actions; each answers {"ok": bool}. Failures show in the view.
  boost::asio::awaitable<boost::json::value> discover(std::string address);
  boost::asio::awaitable<boost::json::value> login(std::string email, std::string password);
  void chooseMfaMethod(std::string_view method);
  boost::asio::awaitable<boost::json::value> sendSmsCode();
  boost::asio::awaitable<boost::json::value> submitMfaCode(std::string code);
  boost::asio::awaitable<boost::json::value> resendIpAuthorization();
  boost::asio::awaitable<boost::json::value> forgotPassword(std::string email);
  boost::asio::awaitable<boost::json::value> registerAccount(const boost::json::object& form);
  boost::asio::awaitable<boost::json::value> switchAccount(std::string userId);
  // Shows another step ("instance", "credentials", "register", "forgot").
  void show(std::string_view step);

 private:
  void setFailure(const std::exception_ptr& error, std::string_view defaultField);
  void clearMessages();

  ClientCore& core_;
  std::string step_ = "credentials";
  // The user asked to choose another instance.
  bool instanceRequested_ = false;
  bool busy_ = false;
  std::string email_;
  std::map<std::string, std::string> errors_;
  std::optional<std::string> formError_;
  std::optional<std::string> notice_;
  std::unique_ptr<MfaScreen> mfa_;
  std::unique_ptr<IpAuthorizationPoller> ipWait_;
  std::string ipWaitEmail_;
  ChangeNotifier::Subscription mfaChanges_;
  ChangeNotifier::Subscription ipWaitChanges_;
  ChangeNotifier::Subscription config_;
  ChangeNotifier::Subscription session_;
};

}  // namespace nerix
