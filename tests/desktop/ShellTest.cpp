/*
 * Tests the desktop shell on the headless platform: start-up order and window setup, the shell's
 * own commands, the access rules for built-in plugin commands, events, the tray, deep links and
 * single-instance hand-over. Most tests use ShellFixture, which starts the shell and answers each
 * bridge call by running the platform loop until a reply arrives. DegradedPlatform overrides
 * window lookup and tray creation to cover start-up with a missing window or a failing tray.
 * Outcomes are read from what the headless platform records: created objects, opened URLs,
 * notifications, window requests, delivered event messages and the loop's exit code.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ShellFixture.hpp"
#include "shell/AccessRules.hpp"
#include "shell/CommandHandler.hpp"
#include "shell/DeepLinkService.hpp"
#include "shell/OpenExternal.hpp"

namespace nerix::desktop::testing {
namespace {

using boost::json::object;
using boost::json::value;

TEST_F(ShellFixture, StartsInItsFixedOrder) {
  startShell();
  // The full step list is pinned, so any reordering or added step fails here. The services come
  // first, then the command handler, window, tray, window rules, deep-link subscription and update
  // check.
  EXPECT_EQ(shell.startupSteps(),
            (std::vector<std::string>{"configuration", "service:single-instance", "service:os",
                                      "service:shell-open", "service:opener", "service:process",
                                      "service:notification", "service:deep-link",
                                      "service:updater", "command-handler", "main-window", "tray",
                                      "window-rules", "deep-link-subscription", "update-check"}));
  EXPECT_EQ(platform.created(), (std::vector<std::string>{"window:main", "tray"}));
  const auto& setup = window().setup();
  EXPECT_EQ(setup.url, "nerix-app://localhost/channels/@me");
  EXPECT_EQ(setup.settings.title, "Nerix");
  EXPECT_EQ(window().width(), 1280);
  EXPECT_EQ(window().height(), 800);
  EXPECT_EQ(setup.settings.minWidth, 940);
  EXPECT_EQ(setup.settings.minHeight, 580);
  // The window is created without decorations; the page draws its own controls through the
  // window_* commands.
  EXPECT_FALSE(setup.settings.decorations);
  EXPECT_TRUE(window().isVisible());
  EXPECT_TRUE(window().hasRules());
  EXPECT_EQ(setup.osFacts.at("platform"), "linux");
  // The asset server answers the app route itself with 200.
  EXPECT_EQ(setup.serveAsset("/channels/@me").status, 200);
}

TEST_F(ShellFixture, RunsTheBackgroundUpdateCheckOnThePoolAfterSetUp) {
  // Atomic because the check runs on a pool thread while the test thread reads the flag.
  std::atomic<bool> ran{false};
  shell.setBackgroundUpdateCheck([&] { ran = true; });
  startShell();
  // join waits for the pool's tasks, so ran is read only after the check has had its chance to
  // run.
  pool.join();
  EXPECT_TRUE(ran);
}

TEST_F(ShellFixture, AnswersTheOwnCommands) {
  startShell();
  const auto info = call("get_desktop_info");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(
      info.value,
      (value{
          {"version", "1.0.5"}, {"channel", "stable"}, {"arch", "x86_64"}, {"platform", "linux"}}));
  // The own commands answer pages of any origin shown in the window.
  EXPECT_TRUE(call("get_desktop_info", {}, "https://elsewhere.example/").ok);

  EXPECT_EQ(call("window_is_maximized").value, false);
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  EXPECT_EQ(call("window_is_maximized").value, true);
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  EXPECT_EQ(call("window_is_maximized").value, false);
  // Toggling twice emitted true, then false.
  EXPECT_TRUE(call("window_minimize").ok);
  EXPECT_TRUE(window().isMinimized());

  // A failed question counts as "not maximised": toggling maximises; is_maximized says false.
  window().failRequests({"isMaximized"});
  EXPECT_EQ(call("window_is_maximized").value, false);
  // With isMaximized failing, the window is taken as not maximised, so toggling maximises it;
  // after clearing the failure, the real state reads true.
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  window().failRequests({});
  EXPECT_EQ(call("window_is_maximized").value, true);
  // A failing request is ignored.
  window().failRequests({"minimize"});
  // A failed minimize still answers ok with null rather than rejecting.
  const auto minimized = call("window_minimize");
  EXPECT_TRUE(minimized.ok);
  EXPECT_EQ(minimized.value, nullptr);
}

TEST_F(ShellFixture, WindowCloseHidesAndShowingRestoresTheMaximisedWindow) {
  startShell();
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  const auto closed = call("window_close");
  EXPECT_TRUE(closed.ok);
  EXPECT_EQ(closed.value, nullptr);
  EXPECT_FALSE(window().isVisible());
  // Closing hides the window without ending the loop, so no exit code is set.
  EXPECT_FALSE(platform.loop().exitCode());
  shell.showMainWindow();
  EXPECT_TRUE(window().isVisible());
  // Showing again keeps the maximised state set before the close.
  EXPECT_EQ(call("window_is_maximized").value, true);
}

TEST_F(ShellFixture, ClientActionsComeOnlyFromTheLocalPagesAndReachTheCore) {
  startShell();
  // No core yet: refused, not left unanswered.
  EXPECT_EQ(call("client_action", {{"action", "navigate"}}).value, "The client is not running");
  std::vector<std::pair<std::string, boost::json::value>> received;
  shell.commands().setClientActions([&](std::string action, boost::json::value args, Reply reply) {
    received.emplace_back(action, args);
    // The handler's reply value is what the page receives as the call's result.
    reply(CallResult::fulfilled("done"));
  });
  const auto answered =
      call("client_action", {{"action", "navigate"}, {"args", {{"path", "/channels/@me"}}}});
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(answered.value, "done");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, "navigate");
  EXPECT_EQ(received[0].second.at("path"), "/channels/@me");
  // A page of the service's web origin is covered by the access rules, but it does not act on
  // the client core; nor does a call without an action name.
  const auto web = call("client_action", {{"action", "logout"}}, "https://nerix.app/channels/@me");
  EXPECT_FALSE(web.ok);
  EXPECT_FALSE(call("client_action", {{"args", nullptr}}).ok);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(ShellFixture, OpenExternalRunsTheSchemeCheckAndOpensOnThePool) {
  startShell();
  struct Case {
    std::string url;
    bool opened;
  };
  for (const auto& c : std::vector<Case>{{"https://", true},
                                         {"mailto:", true},
                                         {"http://nerix.app/a", true},
                                         {"HTTPS://nerix.app", false},
                                         {"ftp://files.example", false},
                                         {"file:///etc/passwd", false}}) {
    const auto result = call("open_external", {{"url", c.url}});
    EXPECT_EQ(result.ok, c.opened) << c.url;
    if (!c.opened) {
      EXPECT_EQ(result.value, value(kOpenExternalBlocked)) << c.url;
    }
  }
  EXPECT_EQ(platform.opened(),
            (std::vector<std::string>{"https://", "mailto:", "http://nerix.app/a"}));

  // A missing url and a non-string url are both refused, the first with a string message.
  const auto missing = call("open_external", {});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
  EXPECT_FALSE(call("open_external", {{"url", 5}}).ok);

  // When the platform cannot open the URL, its error text becomes the rejection value.
  platform.failOpening("no handler for the scheme");
  const auto failed = call("open_external", {{"url", "https://nerix.app"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "no handler for the scheme");
}

TEST_F(ShellFixture, ChecksBuiltInOperationsAgainstTheAccessRules) {
  startShell();
  struct Case {
    std::string command;
    object args;
    std::string url;
    bool ok;
  };
  // The local nerix-app origin and the service's web origin (any path or query) pass for allowed
  // commands, while another origin is refused. set_size and open_path are refused even from the
  // web origin, and an unknown command is refused everywhere.
  const std::vector<Case> cases = {
      {"plugin:app|version", {}, "nerix-app://localhost/", true},
      {"plugin:app|version", {}, "https://nerix.app/channels/1?x=2", true},
      {"plugin:app|version", {}, "https://evil.example/", false},
      {"plugin:os|platform", {}, "https://nerix.app", true},
      {"plugin:window|set_size", {}, "https://nerix.app/", false},
      {"plugin:opener|open_path", {{"path", "/etc"}}, "https://nerix.app/", false},
      {"plugin:notification|is_permission_granted", {}, "nerix-app://localhost/", true},
      {"unknown_command", {}, "nerix-app://localhost/", false},
  };
  for (const auto& c : cases) {
    const auto result = call(c.command, c.args, c.url);
    EXPECT_EQ(result.ok, c.ok) << c.command << " from " << c.url;
    if (!c.ok) {
      EXPECT_TRUE(result.value.is_string());
    }
  }
  // Allowed, and answered as "not available" by this build.
  const auto update = call("plugin:updater|check", {}, "https://nerix.app/deeper/path?q=1");
  EXPECT_FALSE(update.ok);
  EXPECT_EQ(update.value, "updates are not available in this build");
  const auto refused = call("plugin:updater|check", {}, "https://evil.example/");
  EXPECT_NE(refused.value, update.value);
}

TEST_F(ShellFixture, RefusesEverythingFromAnotherWindow) {
  startShell();
  std::optional<CallResult> answer;
  BridgeCall other;
  other.command = "plugin:app|version";
  // A call from any window other than the main one is refused.
  other.caller = CallerContext{"second", "nerix-app://localhost/"};
  window().setup().handleCall(other, [&](CallResult r) { answer = r; });
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  // An own command whose sender window cannot be determined is refused too.
  for (const auto* command : {"window_minimize", "window_close", "get_desktop_info"}) {
    answer.reset();
    other.command = command;
    // Without a window label, the own commands reject with an "invalid arguments" message.
    other.caller.windowLabel.reset();
    window().setup().handleCall(other, [&](CallResult r) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << command;
    EXPECT_TRUE(answer->value.as_string().starts_with("invalid arguments")) << command;
  }
  // The window is still visible, so the refused window_close did not run.
  EXPECT_TRUE(window().isVisible());
}

TEST_F(ShellFixture, NotificationsAndProcessExit) {
  startShell();
  EXPECT_EQ(call("plugin:notification|is_permission_granted").value, true);
  EXPECT_EQ(call("plugin:notification|request_permission").value, "granted");
  EXPECT_TRUE(
      call("plugin:notification|notify", {{"options", {{"title", "Ada"}, {"body", "Hello"}}}}).ok);
  // options must be an object; a string is refused, and only the valid notification is recorded.
  EXPECT_FALSE(call("plugin:notification|notify", {{"options", "x"}}).ok);
  EXPECT_EQ(platform.notifications(),
            (std::vector<std::pair<std::string, std::string>>{{"Ada", "Hello"}}));
  EXPECT_TRUE(call("plugin:process|exit", {{"code", 3}}).ok);
  // exit sets the loop's exit code to the given code without asking for a restart.
  EXPECT_EQ(platform.loop().exitCode(), 3);
  EXPECT_FALSE(shell.restartRequested());
}

TEST_F(ShellFixture, RestartEndsTheLoopAndAsksForANewStart) {
  startShell();
  // restart ends the loop with code 0 and sets restartRequested, which tells the caller to start
  // again.
  EXPECT_TRUE(call("plugin:process|restart").ok);
  EXPECT_EQ(platform.loop().exitCode(), 0);
  EXPECT_TRUE(shell.restartRequested());
}

TEST_F(ShellFixture, EventsReachListenersUntilTheyUnsubscribe) {
  startShell();
  const auto first = listen("desktop:maximize-changed", 7);
  const auto second = listen("desktop:maximize-changed", 8);
  // Each listen gets its own id, even for the same event.
  EXPECT_NE(first, second);
  // A resize delivers to both listeners; the message carries the event name, the listener id and
  // the maximised state as payload.
  window().resizeBy(10, 0);
  platform.loop().runPending();
  ASSERT_EQ(window().delivered().size(), 2u);
  const auto& [handler, message] = window().delivered().front();
  EXPECT_EQ(handler, 7u);
  EXPECT_EQ(message,
            (object{{"event", "desktop:maximize-changed"}, {"id", first}, {"payload", false}}));

  EXPECT_TRUE(
      call("plugin:event|unlisten", {{"event", "desktop:maximize-changed"}, {"eventId", first}})
          .ok);
  // After unlisten of the first id, the toggle reaches only handler 8, bringing the total to three
  // deliveries.
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  platform.loop().runPending();
  ASSERT_EQ(window().delivered().size(), 3u);
  EXPECT_EQ(window().delivered().back().first, 8u);
  EXPECT_EQ(window().delivered().back().second.at("payload"), true);

  // A page emits to every listener; a reload ends the page's listeners.
  listen("custom", 9);
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "custom"}, {"payload", {{"a", 1}}}}).ok);
  EXPECT_EQ(delivered("custom"), (std::vector<value>{value{{"a", 1}}}));
  // Navigating ends the page's listeners, so the custom listener count drops to 0.
  window().navigate("nerix-app://localhost/login");
  EXPECT_EQ(shell.events().listenerCount("custom"), 0u);
  // A listen without a handler is refused.
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "custom"}}).ok);  // no handler
}

#ifndef NDEBUG
// Events emitted on any thread reach the page only through the shell's loop.
TEST_F(ShellFixture, ADebugBuildStopsWhenAPagesEventIsDeliveredOffTheShellsThread) {
  // The threadsafe death-test style re-runs the test in a fresh process, which is needed because
  // this test starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  startShell();
  listen("custom", 9);
  // Emitting from another thread only queues the delivery; it reaches the page when the loop runs.
  std::thread([&] { shell.events().emit("custom", nullptr); }).join();
  // Running the loop from a thread other than the shell's aborts with this message in debug
  // builds.
  EXPECT_DEATH(std::thread([&] { platform.loop().runPending(); }).join(),
               "called on the wrong thread");
  platform.loop().runPending();
  // Run on the right thread, the queued emit is delivered with its null payload.
  EXPECT_EQ(delivered("custom"), std::vector<value>{nullptr});
}
#endif

TEST_F(ShellFixture, EveryResizeEmitsWhetherTheWindowIsMaximised) {
  startShell();
  listen("desktop:maximize-changed", 1);
  window().resizeBy(5, 5);
  window().resizeBy(-5, 0);
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  EXPECT_TRUE(call("window_toggle_maximize").ok);
  window().failRequests({"isMaximized"});
  window().resizeBy(1, 1);  // the question fails: not maximised
  // Every resize emits even if the state did not change: two resizes give false, false; the
  // toggles give true, false; and the resize with a failing isMaximized gives false.
  EXPECT_EQ(delivered("desktop:maximize-changed"),
            (std::vector<value>{false, false, true, false, false}));
}

TEST_F(ShellFixture, CloseRequestHidesAndTheTrayBringsTheWindowBack) {
  startShell();
  window().requestClose();
  EXPECT_FALSE(window().isVisible());
  EXPECT_FALSE(platform.loop().exitCode());

  const auto& tray = platform.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Nerix");
  // The menu opens on right-click only, so a left click can be used to show the window.
  EXPECT_FALSE(tray->menuOnLeftClick);
  EXPECT_FALSE(tray->iconPng.empty());
  ASSERT_EQ(tray->menu.size(), 3u);
  EXPECT_EQ(tray->menu[0].id, "show");
  EXPECT_EQ(tray->menu[0].text, "Open Nerix");
  EXPECT_TRUE(tray->menu[1].separator);
  EXPECT_EQ(tray->menu[2].id, "quit");
  EXPECT_EQ(tray->menu[2].text, "Quit Nerix");

  const auto before = window().requests().size();
  platform.clickTray();
  EXPECT_TRUE(window().isVisible());
  // A tray click issues show, unminimize and focus in that order; only the requests after `before`
  // are compared.
  EXPECT_EQ(
      std::vector<std::string>(window().requests().begin() + before, window().requests().end()),
      (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_EQ(window().url(), "nerix-app://localhost/channels/@me");  // the same page, not reloaded

  window().minimize();
  window().requestClose();
  platform.selectMenuItem("show");
  EXPECT_TRUE(window().isVisible());
  EXPECT_FALSE(window().isMinimized());
  // An unknown menu id is ignored and does not end the loop; quit ends it with code 0.
  platform.selectMenuItem("unknown");
  EXPECT_FALSE(platform.loop().exitCode());
  platform.selectMenuItem("quit");
  EXPECT_EQ(platform.loop().exitCode(), 0);
}

TEST_F(ShellFixture, ShowingIgnoresEachFailureOnItsOwn) {
  startShell();
  window().requestClose();
  window().minimize();
  window().failRequests({"show"});
  shell.showMainWindow();
  const auto& requests = window().requests();
  // Each of the three steps is attempted even though show fails, and the later ones still
  // unminimise and focus the window.
  EXPECT_EQ(std::vector<std::string>(requests.end() - 3, requests.end()),
            (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_FALSE(window().isMinimized());
  EXPECT_TRUE(window().isFocused());
}

TEST_F(ShellFixture, ReceivedLinksShowTheWindowAndReachThePageInOrder) {
  startShell({"nerix://invite/launch", "--other"});
  listen("desktop:deep-link", 4);
  window().requestClose();
  // A valid JSON array of addresses shows the hidden window and is delivered as a single payload.
  shell.deepLinks().report(R"(["nerix://invite/abc","nerix://users/1?x=y"])");
  platform.loop().runPending();
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(delivered("desktop:deep-link"),
            (std::vector<value>{boost::json::array{"nerix://invite/abc", "nerix://users/1?x=y"}}));

  // A payload that is not an array of addresses is dropped without showing the window.
  window().requestClose();
  // Non-JSON text, an object and an array with a non-string element are each dropped without
  // showing the window, so only the earlier delivery remains.
  for (const auto* bad : {"nope", R"({"a":1})", R"(["nerix://ok", 3])"}) {
    shell.deepLinks().report(bad);
  }
  platform.loop().runPending();
  EXPECT_FALSE(window().isVisible());
  EXPECT_EQ(delivered("desktop:deep-link").size(), 1u);

  // The launch's links are the current ones.
  EXPECT_EQ(call("plugin:deep-link|get_current").value,
            (boost::json::array{"nerix://invite/launch"}));
}

TEST_F(ShellFixture, ASecondLaunchShowsTheWindowAndDiscardsItsArguments) {
  startShell();
  listen("desktop:deep-link", 4);
  window().requestClose();
  SingleInstance second(config.identifier, runtime.path());
  std::optional<SingleInstance::Outcome> outcome;
  std::thread launcher([&] {
    // acquireOrForward runs on its own thread because it blocks until this instance's callback has
    // run on the platform loop.
    outcome = second.acquireOrForward({{"nerix://invite/abc"}, "/home"});
  });
  // The hand-over waits for the callback, which runs on this loop.
  ASSERT_TRUE(platform.loop().runUntil([&] { return window().isVisible(); }, kWait));
  launcher.join();
  EXPECT_EQ(outcome, SingleInstance::Outcome::HandedOver);
  EXPECT_TRUE(window().isFocused());
  // The second launch's link argument is discarded: the window is shown and focused, but nothing
  // reaches the page.
  EXPECT_TRUE(delivered("desktop:deep-link").empty());
}

// A platform whose window cannot be found, or whose tray cannot be made.
class DegradedPlatform : public HeadlessPlatform {
 public:
  // When set, looking up a window by label returns null.
  bool windowLookupFails = false;
  // When set, making the tray throws.
  bool trayFails = false;
  ShellWindow* findWindow(std::string_view label) override {
    return windowLookupFails ? nullptr : HeadlessPlatform::findWindow(label);
  }
  void createTray(const TraySpec& spec, TrayHandlers handlers) override {
    if (trayFails) throw std::runtime_error("no tray");
    HeadlessPlatform::createTray(spec, std::move(handlers));
  }
};

TEST(ShellStart, AMissingMainWindowSkipsTheWindowRulesAndNothingElse) {
  nerix::testing::TempDirectory runtime;
  const auto config = AppConfig::make("https://nerix.app", "");
  DegradedPlatform platform;
  platform.windowLookupFails = true;
  TaskPool pool;
  Shell shell(config, platform, pool);
  // Start-up still succeeds when the window lookup fails: the window and tray are created, and
  // only the window rules are skipped.
  ASSERT_EQ(shell.start(LaunchInfo{{}, "/", runtime.path()}), Shell::Start::Running);
  EXPECT_EQ(platform.created(), (std::vector<std::string>{"window:main", "tray"}));
  EXPECT_FALSE(platform.mainWindow()->hasRules());
  shell.showMainWindow();  // does nothing
  // With the window not found, neither showMainWindow nor a tray click sends the window any
  // request.
  platform.clickTray();
  EXPECT_TRUE(platform.mainWindow()->requests().empty());
  EXPECT_EQ(shell.startupSteps().back(), "update-check");
}

TEST(ShellStart, ATrayThatCannotBeMadeEndsStartUp) {
  nerix::testing::TempDirectory runtime;
  const auto config = AppConfig::make("https://nerix.app", "");
  DegradedPlatform platform;
  platform.trayFails = true;
  TaskPool pool;
  Shell shell(config, platform, pool);
  // A tray failure is not caught; the exception leaves start.
  EXPECT_THROW(shell.start(LaunchInfo{{}, "/", runtime.path()}), std::runtime_error);
}

TEST(ShellStart, EndsWithoutAnyWindowWhenAnotherInstanceTakesTheLaunch) {
  nerix::testing::TempDirectory runtime;
  const auto config = AppConfig::make("https://nerix.app", "");
  SingleInstance first(config.identifier, runtime.path());
  // This instance holds the launch and hands received launches to firstLoop via the post function.
  ASSERT_EQ(first.acquireOrForward({}), SingleInstance::Outcome::Primary);
  HeadlessMainLoop firstLoop;
  int shown = 0;
  first.startReceiving([&](std::function<void()> work) { firstLoop.post(std::move(work)); },
                       [&](const SingleInstance::Launch&) { ++shown; });

  HeadlessPlatform platform;
  TaskPool pool;
  Shell shell(config, platform, pool);
  std::optional<Shell::Start> started;
  // start runs on its own thread because handing over waits for the first instance's callback,
  // which runs only while firstLoop is run on this thread.
  std::thread second([&] { started = shell.start(LaunchInfo{{}, "/", runtime.path()}); });
  ASSERT_TRUE(firstLoop.runUntil([&] { return shown == 1; }, std::chrono::seconds(10)));
  second.join();
  EXPECT_EQ(started, Shell::Start::HandedOver);
  // A handed-over start stops right after the single-instance step and creates no window or tray.
  EXPECT_EQ(shell.startupSteps(),
            (std::vector<std::string>{"configuration", "service:single-instance", "handed-over"}));
  EXPECT_TRUE(platform.created().empty());
}

}  // namespace
}  // namespace nerix::desktop::testing
