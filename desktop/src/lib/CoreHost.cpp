/*
 * Runs the client core on its own thread around a private io_context and reports its coarse state
 * to the shell. The constructor creates a publisher whose work is posted onto the platform loop,
 * keeps the context alive with a work guard and starts the thread. That thread runs setUp,
 * startCore and then the context until stop() ends it. stop() posts its steps onto the core thread
 * and joins it, so every core object is created and destroyed on that one thread. State changes go
 * through publish(), which drops repeats.
 */
#include "lib/CoreHost.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <exception>

#include "ClientCore.hpp"
#include "lib/CoreBridge.hpp"
#include "lib/CoreStatePublisher.hpp"
#include "lib/DesktopInfo.hpp"
#include "lib/LocalStorage.hpp"
#include "lib/Logger.hpp"
#include "lib/Platform.hpp"
#include "lib/SessionManager.hpp"
#include "lib/Shell.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "utils/ClientInfoUtils.hpp"
#include "utils/NativeUtils.hpp"

namespace nerix::desktop {

namespace {
const Logger kLogger("CoreHost");
// How long work in flight (the gateway's goodbye, a request) may take once the shell ends.
constexpr std::int64_t DRAIN_MS = 300;
}  // namespace

// The guard exists before the thread starts, so context_.run() does not return at once for lack of
// work. The directory is copied into the thread's lambda.
CoreHost::CoreHost(Shell& shell, Options options) : shell_(shell), options_(std::move(options)) {
  publisher_ = CoreStatePublisher::create(
      shell_.events(), [&platform = shell_.platform()](std::function<void()> work) {
        platform.loop().post(std::move(work));
      });
  guard_.emplace(context_.get_executor());
  thread_ = std::thread([this, directory = options_.dataDirectory] { run(directory); });
}

// The core thread has ended by the time the publisher is detached.
CoreHost::~CoreHost() {
  stop();
  publisher_->detach();
}

// A second call returns at once, because the thread is no longer joinable after the join. Once the
// guard is dropped, the context ends either when it runs out of work or when the drain timer fires
// after DRAIN_MS, whichever comes first.
void CoreHost::stop() {
  if (!thread_.joinable()) return;
  boost::asio::post(context_, [this] {
    trace("core stopping");
    // The gateway's goodbye resets the core's state; the pages keep the last one they heard.
    stopping_ = true;
    if (core_) core_->gateway().logout();
    guard_.reset();
    drainTimer_ = scheduler_.schedule(DRAIN_MS, [this] { context_.stop(); });
  });
  thread_.join();
}

CoreState CoreHost::state() const {
  return publisher_->current();
}

void CoreHost::trace(const std::string& line) const {
  if (options_.trace) options_.trace(line);
}

// A set-up failure publishes FAILED but still runs the context, so stop() can end the thread the
// same way as after a good start. context_.run() returns normally only when stopped or out of
// work, and that is the only way out of the retry loop.
void CoreHost::run(std::filesystem::path dataDirectory) {
  try {
    setUp(dataDirectory);
    startCore();
  } catch (const std::exception& error) {
    kLogger.error("The client core could not be set up: ", error.what());
    publish(CoreState{"FAILED", std::string(ClientStartup::FALLBACK_TEXT)});
  }
  // A handler's escaped error must not end the core's loop before the shell does.
  for (;;) {
    try {
      context_.run();
      break;
    } catch (const std::exception& error) {
      kLogger.error("Unhandled error on the client core's loop: ", error.what());
    }
  }
  // Everything of the core ends on its own thread, before its io_context goes.
  drainTimer_ = TimerHandle();
  initializationChanges_ = ChangeNotifier::Subscription();
  core_.reset();
  storage_.reset();
  trace("core stopped");
}

void CoreHost::setUp(const std::filesystem::path& dataDirectory) {
  storage_ = std::make_unique<LocalStorage>(LocalStorage::open(dataDirectory));
  Logger::applyStoredDebugSetting(*storage_->appStorage);

  const auto& config = shell_.config();
  ClientCore::Options options;
  options.clientOrigin = options_.clientOrigin;
  options.insideDesktopShell = true;
  options.userAgent = config.productName + "/" + config.version;
  // The gateway's client properties describe the shell around the core.
  const auto shellInfo = DesktopInfo::forBuild(config.version);
  auto environment = ClientInfoUtils::nativeEnvironment(options.userAgent);
  ClientInfoUtils::applyDesktopInfo(
      environment,
      nerix::DesktopInfo{shellInfo.version, shellInfo.channel, shellInfo.arch, shellInfo.platform});
  options.environment = std::move(environment);
  options.nativeBridge = CoreBridge::create(shell_);
  core_ = std::make_unique<ClientCore>(context_, scheduler_, *storage_, std::move(options));
  initializationChanges_ =
      core_->initialization().subscribe([this] { publishInitializationState(); });
  trace("core started");
}

// A connection problem or a failure publishes its fixed text and sets connectionProblem_, which
// blocks later initialization updates. Otherwise the current initialization state is published,
// and the session starts only when a token is already stored.
void CoreHost::startCore() {
  boost::asio::co_spawn(
      context_,
      [this]() -> boost::asio::awaitable<void> {
        const auto outcome = co_await core_->start();
        if (outcome == ClientStartup::Outcome::ConnectionProblem) {
          connectionProblem_ = true;
          publish(
              CoreState{"CONNECTION_PROBLEM", std::string(ClientStartup::CONNECTION_PROBLEM_TEXT)});
          co_return;
        }
        if (outcome == ClientStartup::Outcome::Failed) {
          connectionProblem_ = true;
          publish(CoreState{"FAILED", std::string(ClientStartup::FALLBACK_TEXT)});
          co_return;
        }
        publishInitializationState();
        if (core_->session().token()) core_->ensureSessionStarted();
      },
      [this](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          kLogger.error("The client core's start-up failed: ", e.what());
        }
        publish(CoreState{"FAILED", std::string(ClientStartup::FALLBACK_TEXT)});
      });
}

void CoreHost::publishInitializationState() {
  // A failed start-up keeps its text.
  if (connectionProblem_ || stopping_) return;
  const std::string state(InitializationStore::toString(core_->initialization().state()));
  publish(CoreState{state, state});
}

// Drops repeats: publishing FAILED twice in a row traces and publishes only once.
void CoreHost::publish(CoreState state) {
  if (state == publisher_->current()) return;
  trace("core state " + state.state);
  publisher_->publish(state);
}

}  // namespace nerix::desktop
