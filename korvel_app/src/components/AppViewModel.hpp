#pragma once

#include <optional>

#include "ClientStartup.hpp"
#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"

namespace nerix {

class ClientCore;

// The whole window: where the client is, whether it is signed in and ready, the connection
// problem when the instance can't be reached, the theme and the current user.
//
// {"route", "state": "LOADING"|"CONNECTING"|"READY"|"SIGNED_OUT"|"CONNECTION_PROBLEM",
//  "problem": {"title", "text", "button", "changeInstance"?}?, "theme": "dark"|"light"|"system",
//  "user": {"id", "name", "tag", "initials", "color", "avatar"?}?, "canGoBack", "canGoForward",
//  "dialog": {"id", "title", "text", "confirm", "cancel"?}?,
//  "texts": {the dialogs and labels of rendered content}}
class AppViewModel final : public ViewModel {
 public:
  AppViewModel(ClientCore& core, ViewSink& sink);

  boost::json::object snapshot() const override;
  // The start-up's outcome: a connection problem shows its screen until a retry succeeds.
  void setStartupOutcome(ClientStartup::Outcome outcome);

 private:
  ClientCore& core_;
  std::optional<ClientStartup::Outcome> outcome_;
  ChangeNotifier::Subscription initialization_;
  ChangeNotifier::Subscription session_;
  ChangeNotifier::Subscription navigation_;
  ChangeNotifier::Subscription settings_;
  ChangeNotifier::Subscription users_;
  ChangeNotifier::Subscription dialogs_;
  ChangeNotifier::Subscription toasts_;
};

}  // namespace nerix
