/*
 * Adapts the client core to the shell's ClientApplication interface. The constructor opens the
 * data directory's storage, builds the core and its views, and listens to the core's
 * initialization store. start() runs the core's start-up once in a coroutine scope, and
 * runAction() runs each page action there and reports it through a callback. update() folds the
 * start-up result and the initialization state into the one State the shell sees. Every public
 * call must come from the loop thread; stop() cancels the scope and logs the gateway out, and
 * after it the reported state no longer changes.
 */
#include "ClientCoreApplication.hpp"

#include <boost/asio/io_context.hpp>
#include <exception>

#include "ClientCore.hpp"
#include "ClientStartup.hpp"
#include "components/ClientViews.hpp"
#include "components/ViewSink.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/Logger.hpp"
#include "lib/SessionManager.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "utils/ClientInfoUtils.hpp"

namespace nerix {

namespace {
const Logger kLogger("ClientApplication");

// The shell shows the names and texts of the core's own start-up and initialization.
using State = ClientApplication::State;
// These fail the build when the shell's state names or screen texts drift from the core's, so both
// sides can only be edited together.
static_assert(ClientApplication::toString(State::Loading) ==
              InitializationStore::toString(InitializationStore::State::Loading));
static_assert(ClientApplication::toString(State::Connecting) ==
              InitializationStore::toString(InitializationStore::State::Connecting));
static_assert(ClientApplication::toString(State::Ready) ==
              InitializationStore::toString(InitializationStore::State::Ready));
static_assert(ClientApplication::CONNECTION_PROBLEM_TEXT == ClientStartup::CONNECTION_PROBLEM_TEXT);
static_assert(ClientApplication::FAILED_TEXT == ClientStartup::FALLBACK_TEXT);

State fromInitialization(InitializationStore::State state) {
  switch (state) {
    case InitializationStore::State::Loading:
      return State::Loading;
    case InitializationStore::State::Connecting:
      return State::Connecting;
    case InitializationStore::State::Ready:
      return State::Ready;
  }
  // Reached only for a value outside the three enumerators, which then reads as Loading.
  return State::Loading;
}
}  // namespace

// Hands the view models' updates to the listener the shell set.
class ClientCoreApplication::ListenerSink final : public ViewSink {
 public:
  // Updates published before the shell sets a listener are dropped, not queued.
  void publish(boost::json::object update) override {
    if (listener) listener(std::move(update));
  }
  ViewListener listener;
};

ClientCoreApplication::ClientCoreApplication(boost::asio::io_context& context, Scheduler& scheduler,
                                             Options options) {
  // Storage comes first because the core is built over it; storage_ is declared before core_, so
  // it is also destroyed after the core.
  storage_ = std::make_unique<LocalStorage>(LocalStorage::open(options.dataDirectory));
  Logger::applyStoredDebugSetting(*storage_->appStorage);

  ClientCore::Options coreOptions;
  coreOptions.clientOrigin = std::move(options.clientOrigin);
  coreOptions.userAgent = std::move(options.userAgent);
  // Only a program with a shell gets the desktop platform, its environment record, its bridge and
  // the window's navigation rules; without a shell these keep the core's defaults.
  if (options.shell) {
    coreOptions.insideDesktopShell = true;
    // The gateway's client properties describe the shell around the core.
    auto environment = ClientInfoUtils::nativeEnvironment(coreOptions.userAgent);
    ClientInfoUtils::applyDesktopInfo(environment, options.shell->description);
    coreOptions.environment = std::move(environment);
    coreOptions.nativeBridge = std::move(options.shell->bridge);
    coreOptions.windowNavigation = true;
  }
  coreOptions.startPath = std::move(options.startPath);
  core_ = std::make_unique<ClientCore>(context, scheduler, *storage_, std::move(coreOptions));
  sink_ = std::make_unique<ListenerSink>();
  views_ = std::make_unique<ClientViews>(*core_, *sink_);
  // The listener captures this, which is why the destructor clears the subscription before the
  // views go.
  initializationChanges_ = core_->initialization().subscribe([this] { update(); });
  scope_ = std::make_unique<CoroutineScope>(context.get_executor(), kLogger);
}

ClientCoreApplication::~ClientCoreApplication() {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  // The start-up and the actions end first, while the core they use is still there.
  scope_.reset();
  initializationChanges_ = ChangeNotifier::Subscription();
  views_.reset();
}

void ClientCoreApplication::start() {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  // Calls after the first one, or after stop(), do nothing, so the start-up runs at most once.
  if (started_ || stopped_) return;
  started_ = true;
  scope_->spawn("The client's start-up failed", runStartup());
}

void ClientCoreApplication::stop() {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  if (stopped_) return;
  stopped_ = true;
  // A start-up still under way must not start a session after the goodbye.
  scope_->cancelAll();
  core_->gateway().logout();
}

ClientApplication::State ClientCoreApplication::state() const {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  return state_;
}

ChangeNotifier::Subscription ClientCoreApplication::subscribe(ChangeNotifier::Listener listener) {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  return changes_.subscribe(std::move(listener));
}

void ClientCoreApplication::setViewListener(ViewListener listener) {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  sink_->listener = std::move(listener);
}

void ClientCoreApplication::runAction(std::string action, boost::json::value args,
                                      std::function<void(ActionOutcome)> done) {
  NERIX_ASSERT_ON_THREAD(loopThread_.isCurrent());
  // After stop() the callback runs at once with ok false; otherwise it runs when the spawned task
  // ends.
  if (stopped_) {
    done(ActionOutcome{false, nullptr, "The client has stopped"});
    return;
  }
  scope_->spawn("A page action failed",
                runActionTask(std::move(action), std::move(args), std::move(done)));
}

boost::asio::awaitable<void> ClientCoreApplication::runActionTask(
    std::string action, boost::json::value args, std::function<void(ActionOutcome)> done) {
  // ok stays false unless handleAction returns; a cancelled task rethrows and so never calls done.
  ActionOutcome outcome;
  try {
    outcome.result = co_await views_->handleAction(action, std::move(args));
    outcome.ok = true;
  } catch (const std::exception& error) {
    if (CoroutineScope::isCancellation(std::current_exception())) throw;
    // A refused or failed action is the page's to show; it is not the application's failure.
    kLogger.warn("Action", action, "failed:", error.what());
    outcome.error = error.what();
  }
  done(std::move(outcome));
}

boost::asio::awaitable<void> ClientCoreApplication::runStartup() {
  // Failed is the default, so a non-cancellation exception from start() leads to the error
  // screen's state.
  auto outcome = ClientStartup::Outcome::Failed;
  try {
    outcome = co_await core_->start();
  } catch (const std::exception& error) {
    if (CoroutineScope::isCancellation(std::current_exception())) throw;
    kLogger.error("The client core's start-up failed:", error.what());
  }
  views_->setStartupOutcome(outcome);
  if (outcome != ClientStartup::Outcome::Ready) {
    // ConnectionProblem becomes the connection screen's state; Failed, and any other outcome that
    // is not Ready, becomes Failed.
    startupFailure_ = outcome == ClientStartup::Outcome::ConnectionProblem
                          ? State::ConnectionProblem
                          : State::Failed;
    update();
    co_return;
  }
  update();
  // The gateway is started only when the session holds a token; with none, no session is started
  // here.
  if (core_->session().token()) core_->ensureSessionStarted();
}

void ClientCoreApplication::update() {
  // The goodbye resets the core's state; what was reported last stays.
  if (stopped_) return;
  // A start-up failure wins over the initialization state, and listeners hear only real changes,
  // such as Loading to Connecting, never a repeat of the same state.
  const auto next =
      startupFailure_ ? *startupFailure_ : fromInitialization(core_->initialization().state());
  if (next == state_) return;
  state_ = next;
  changes_.notifyChanged();
}

}  // namespace nerix
