/*
 * Builds the app-level view snapshot. The constructor subscribes to initialization, session,
 * navigation, settings, users, dialogs and toasts, and each change only invalidates the model.
 * snapshot then reads all of them afresh into one JSON object: route, state, navigation flags,
 * texts and theme, plus the user, the first dialog and the toasts when present. setStartupOutcome
 * supplies the startup result that the state depends on. The subscriptions are held in members.
 */
#include "components/AppViewModel.hpp"

#include "ClientCore.hpp"
#include "components/ViewText.hpp"
#include "lib/SessionManager.hpp"
#include "lib/markdown/RenderTexts.hpp"
#include "stores/DialogStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/ToastStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

AppViewModel::AppViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("app", core.scheduler(), sink), core_(core) {
  // Every store shares one callback that only invalidates, so the view is rebuilt through snapshot
  // rather than patched.
  const auto changed = [this] { invalidate(); };
  initialization_ = core.initialization().subscribe(changed);
  session_ = core.session().subscribe(changed);
  navigation_ = core.subscribeToNavigation(changed);
  settings_ = core.userSettings().subscribe(changed);
  users_ = core.users().subscribe(changed);
  dialogs_ = core.dialogs().subscribe(changed);
  toasts_ = core.toasts().subscribe(changed);
}

void AppViewModel::setStartupOutcome(ClientStartup::Outcome outcome) {
  outcome_ = outcome;
  invalidate();
}

boost::json::object AppViewModel::snapshot() const {
  boost::json::object view;
  view["route"] = core_.currentPath();
  std::string state;
  // Precedence: a startup outcome other than Ready comes first, then LOADING until an outcome
  // exists and the session is initialized, then SIGNED_OUT, and otherwise the initialization
  // state's name. Example: a Ready outcome with an initialized but unauthenticated session gives
  // SIGNED_OUT.
  if (outcome_ && *outcome_ != ClientStartup::Outcome::Ready) {
    state = "CONNECTION_PROBLEM";
    view["problem"] =
        boost::json::object{{"title", ClientStartup::CONNECTION_PROBLEM_TITLE},
                            {"text", *outcome_ == ClientStartup::Outcome::ConnectionProblem
                                         ? ClientStartup::CONNECTION_PROBLEM_TEXT
                                         : ClientStartup::FALLBACK_TEXT},
                            {"button", ClientStartup::CONNECTION_PROBLEM_BUTTON}};
    // An instance that cannot be reached may be the wrong one (a first start with the default
    // instance out of reach): the user may choose another instead of only trying again.
    if (*outcome_ == ClientStartup::Outcome::ConnectionProblem) {
      view["problem"].as_object()["changeInstance"] = true;
    }
  } else if (!outcome_ || !core_.session().isInitialized()) {
    state = "LOADING";
  } else if (!core_.session().isAuthenticated()) {
    state = "SIGNED_OUT";
  } else {
    state = InitializationStore::toString(core_.initialization().state());
  }
  view["state"] = state;
  view["canGoBack"] = core_.navigation().canGoBack();
  view["canGoForward"] = core_.navigation().canGoForward();
  // The fixed texts of rendered content; unchanged snapshots are not sent again.
  view["texts"] = markdown::RenderTexts::toJson();
  const auto theme = core_.userSettings().theme();
  // Only "light" and "system" pass through; any other setting, including an empty one, shows as
  // "dark".
  view["theme"] = theme == "light" || theme == "system" ? theme : "dark";
  // The user appears only when the state string is "READY", so a loading or signed-out view
  // carries no user member.
  if (const auto user = core_.users().getCurrentUser(); user && state == "READY") {
    boost::json::object me{{"id", user->id().toString()},
                           {"name", user->displayName()},
                           {"tag", user->tag()},
                           {"initials", ViewText::initials(user->displayName())},
                           {"color", ViewText::colorIndex(user->id())}};
    if (user->avatar()) {
      // The avatar URL is built from the instance's media endpoint, the user id and the avatar
      // value, at size 80.
      me["avatar"] = ViewText::mediaUrl(core_.runtimeConfig().config().mediaEndpoint, "avatars",
                                        user->id(), *user->avatar(), 80);
    }
    view["user"] = std::move(me);
  }
  // The oldest open dialog; the others follow once it is answered.
  if (const auto& dialogs = core_.dialogs().dialogs(); !dialogs.empty()) {
    const auto& dialog = dialogs.front();
    boost::json::object shown{{"id", dialog.id},
                              {"title", dialog.title},
                              {"text", dialog.text},
                              {"confirm", dialog.confirmText}};
    // "cancel" is present only when the dialog has cancel text, so single-button dialogs such as
    // the upload refusals omit it.
    if (dialog.cancelText) shown["cancel"] = *dialog.cancelText;
    view["dialog"] = std::move(shown);
  }
  boost::json::array toasts;
  for (const auto& toast : core_.toasts().toasts()) {
    toasts.push_back(boost::json::object{{"id", toast.id}, {"text", toast.text}});
  }
  // The toasts member is left out when there are none, so a missing member means an empty list.
  if (!toasts.empty()) view["toasts"] = std::move(toasts);
  return view;
}

}  // namespace nerix
