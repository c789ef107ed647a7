/*
 * Tests the client core's NativeUtils inside a running headless shell and without one, plus the
 * static tables that normalise platforms, architectures, user agents and link eligibility. The
 * fixture starts a shell, builds a CoreBridge from it and hands that bridge to NativeUtils along
 * with a fixed navigator and a windowOpen hook that records its calls. The core's coroutines run
 * on a local io_context, so every result has to be pumped: pump turns the shell's loop and polls
 * io until a condition holds. The table tests call static helpers directly and need no shell.
 */
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "ShellFixture.hpp"
#include "shell/CoreBridge.hpp"
#include "support/AwaitableRunner.hpp"
#include "utils/ClientInfoUtils.hpp"
#include "utils/NativeUtils.hpp"

namespace nerix::desktop::testing {
namespace {

using nerix::testing::Started;

// The client core's NativeUtils inside a running (headless) shell.
class NativeUtilsInShell : public ShellFixture {
 protected:
  // The shell must be running before CoreBridge::create is given it, and the bridge must exist
  // before NativeUtils is built around it.
  void SetUp() override {
    startShell();
    bridge = CoreBridge::create(shell);
    NativeUtils::Environment environment;
    environment.bridge = bridge;
    // These navigator values feed the environment-record test: the platform normalises to linux,
    // and the user agent supplies the expected browser name and OS.
    environment.navigator.platform = "Linux x86_64";
    environment.navigator.userAgent =
        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.0 Safari/605.1.15";
    // Each fallback open is stored as "url target features", so a test can check all three at
    // once, e.g. "... _self noopener,noreferrer".
    environment.windowOpen = [this](const std::string& url, const std::string& target,
                                    const std::string& features) {
      windowOpened.push_back(url + " " + target + " " + features);
    };
    // NativeUtils gets io's executor, so its coroutines make progress only when io is polled or
    // run.
    native.emplace(io.get_executor(), std::move(environment));
  }

  // Runs the shell's loop and the core's until `done` holds.
  template <typename Done>
  void pump(Done done) {
    // Each check polls io, then restarts it, because poll leaves the context stopped once it runs
    // out of work and a later poll would do nothing. A failed ASSERT here returns only from pump,
    // not from the test.
    ASSERT_TRUE(platform.loop().runUntil(
        [&] {
          io.poll();
          io.restart();
          return done();
        },
        kWait));
  }

  // Tests that expect a rejection rely on get() rethrowing the coroutine's error.
  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    Started<T> started(io, std::move(work));
    pump([&] { return started.done(); });
    return started.get();
  }

  // await needs a value type, so finished turns a void awaitable into one yielding 0, which is
  // discarded.
  void awaitDone(boost::asio::awaitable<void> work) { await(finished(std::move(work))); }
  static boost::asio::awaitable<int> finished(boost::asio::awaitable<void> work) {
    co_await std::move(work);
    co_return 0;
  }

  // io is declared before native, so native is destroyed first and never outlives the context its
  // work is bound to.
  boost::asio::io_context io;
  std::shared_ptr<CoreBridge> bridge;
  // Optional because NativeUtils can only be built in SetUp, after the shell is running.
  std::optional<NativeUtils> native;
  std::vector<std::string> windowOpened;
};

TEST_F(NativeUtilsInShell, KnowsItRunsInsideTheShell) {
  EXPECT_TRUE(native->isShell());
  EXPECT_TRUE(native->isDesktop());
  EXPECT_FALSE(native->isAltHost());
  const auto info = await(native->getDesktopInfo());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.0.5");
  EXPECT_EQ(info->channel, "stable");
  EXPECT_EQ(info->arch, "x86_64");
  EXPECT_EQ(info->platform, "linux");
  EXPECT_EQ(native->getPlatform(), "linux");
  EXPECT_TRUE(native->isLinux());
  // Given an explicit "windows" argument, isWindows is true even though the detected platform is
  // linux.
  EXPECT_TRUE(native->isWindows("windows"));
  EXPECT_EQ(await(native->invoke("plugin:app|version")), "1.0.5");
  // The shell allows only https, http and mailto, so ftp is refused; the refusal reaches the
  // caller as NativeCommandError carrying the shell's message.
  try {
    await(native->invoke("open_external", {{"url", "ftp://x"}}));
    ADD_FAILURE() << "no rejection";
  } catch (const NativeCommandError& error) {
    EXPECT_EQ(error.value(), "Blocked: only https / http / mailto URLs are allowed");
  }
}

TEST_F(NativeUtilsInShell, WindowControlsDriveTheWindowAndFollowItsMaximisedState) {
  auto controls = native->getWindowControls();
  ASSERT_TRUE(controls);
  std::vector<bool> changes;
  auto dispose = controls->onMaximizeChange([&](bool maximized) { changes.push_back(maximized); });
  // Waiting until the shell has one listener ensures the first toggle's event is not emitted
  // before the subscription exists.
  pump([&] { return shell.events().listenerCount("desktop:maximize-changed") == 1; });

  // Each toggle emits one maximize-changed event, so changes grows by one per toggle: true, then
  // false.
  controls->toggleMaximize();
  pump([&] { return changes.size() == 1; });
  EXPECT_TRUE(await(controls->isMaximized()));
  controls->toggleMaximize();
  pump([&] { return changes.size() == 2; });
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  // minimize and close answer nothing useful, so the test pumps on window state. close hides the
  // window rather than ending the loop.
  controls->minimize();
  pump([&] { return window().isMinimized(); });
  controls->close();
  pump([&] { return !window().isVisible(); });

  // Once the listener is gone, a resize would emit an event but nothing is listening, so changes
  // stays at 2.
  dispose();
  pump([&] { return shell.events().listenerCount("desktop:maximize-changed") == 0; });
  window().resizeBy(1, 1);
  platform.loop().runPending();
  io.poll();
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(NativeUtilsInShell, ASubscriptionCompletingAfterDisposalIsRemovedAtOnce) {
  auto controls = native->getWindowControls();
  bool called = false;
  auto dispose = controls->onMaximizeChange([&](bool) { called = true; });
  // The listen call is still unanswered here, so the subscription has to unlisten as soon as its
  // id arrives. The listener count falling back to 0 shows it does.
  dispose();  // before the listen call was even answered
  platform.loop().runPending();
  io.poll();
  pump([&] { return shell.events().listenerCount("desktop:maximize-changed") == 0; });
  window().resizeBy(1, 1);
  platform.loop().runPending();
  io.poll();
  EXPECT_FALSE(called);
}

TEST_F(NativeUtilsInShell, OpenExternalFallsBackToTheBrowserWhenTheShellRefuses) {
  // The shell accepts https and opens it through the platform, so the windowOpen fallback is not
  // used.
  awaitDone(native->openExternal("https://nerix.app/x"));
  EXPECT_EQ(platform.opened(), (std::vector<std::string>{"https://nerix.app/x"}));
  EXPECT_TRUE(windowOpened.empty());
  // The shell refuses this scheme, so openExternal falls back to windowOpen with the given target
  // and "noopener,noreferrer" features.
  awaitDone(native->openExternal("x-apple.systempreferences:privacy", "_self"));
  EXPECT_EQ(
      windowOpened,
      (std::vector<std::string>{"x-apple.systempreferences:privacy _self noopener,noreferrer"}));
}

TEST_F(NativeUtilsInShell, TheInterceptorOpensEligibleBlankTargetLinksOutside) {
  using Click = NativeUtils::LinkClick;
  const std::string page = "nerix-app://localhost/channels/@me";
  EXPECT_FALSE(
      native->handleLinkClick(Click{{{"_blank", "mailto:a@b.c"}}, page}));  // not installed
  auto remove = native->installExternalLinkInterceptor();
  // A second install while one is active does nothing and returns a remover that does nothing, so
  // the first interceptor stays in place.
  auto second = native->installExternalLinkInterceptor();
  second();  // the second installation did nothing, so its remover does nothing
  EXPECT_TRUE(native->handleLinkClick(Click{{{"_blank", "mailto:a@b.c"}}, page}));
  // The first entry has neither target nor href; the click is still handled through the next
  // entry.
  EXPECT_TRUE(native->handleLinkClick(
      Click{{{std::nullopt, std::nullopt}, {"_blank", "https://x.y/"}}, page}));
  // Only _blank targets with an eligible href are taken: _self, javascript: and an empty entry
  // list are all left to the page.
  EXPECT_FALSE(native->handleLinkClick(Click{{{"_self", "https://x.y/"}}, page}));
  EXPECT_FALSE(native->handleLinkClick(Click{{{"_blank", "javascript:void(0)"}}, page}));
  EXPECT_FALSE(native->handleLinkClick(Click{{}, page}));
  pump([&] { return platform.opened().size() == 2; });
  // The two opens run side by side across the shell's thread: either may arrive first.
  auto opened = platform.opened();
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://x.y/", "mailto:a@b.c"}));
  remove();
  // After remove, the same eligible click is no longer handled.
  EXPECT_FALSE(native->handleLinkClick(Click{{{"_blank", "https://x.y/"}}, page}));
}

TEST_F(NativeUtilsInShell, TheEnvironmentRecordCarriesTheDesktopPartAndIsComputedOnce) {
  ClientEnvironment environment(io.get_executor(), *native);
  // Two gets started together must resolve to the same shared record. The later get at the end of
  // the test also returns that pointer, so the record is computed once.
  Started<std::shared_ptr<const ClientInfoUtils::EnvironmentInfo>> first(io, environment.get());
  Started<std::shared_ptr<const ClientInfoUtils::EnvironmentInfo>> second(io, environment.get());
  pump([&] { return first.done() && second.done(); });
  const auto record = first.get();
  EXPECT_EQ(record, second.get());
  EXPECT_EQ(record->browserName, "Safari");
  EXPECT_EQ(record->osName, "Linux");
  // The desktop arch "x86_64" is normalised to "x64", while desktopOS keeps the shell's lowercase
  // "linux".
  EXPECT_EQ(record->arch, "x64");
  EXPECT_EQ(record->desktopVersion, "1.0.5");
  EXPECT_EQ(record->desktopChannel, "stable");
  EXPECT_EQ(record->desktopArch, "x64");
  EXPECT_EQ(record->desktopOS, "linux");
  EXPECT_EQ(await(environment.get()), record);

  // gatewayClientProperties maps the record onto gateway keys, e.g. arch becomes "device" and
  // desktopVersion becomes "desktop_app_version".
  const auto properties =
      ClientInfoUtils::gatewayClientProperties(*record, BuildConfig{}, std::nullopt, std::nullopt);
  EXPECT_EQ(properties.at("os"), "Linux");
  EXPECT_EQ(properties.at("browser"), "Safari");
  EXPECT_EQ(properties.at("device"), "x64");
  EXPECT_EQ(properties.at("desktop_app_version"), "1.0.5");
  EXPECT_EQ(properties.at("desktop_app_channel"), "stable");
  EXPECT_EQ(properties.at("desktop_arch"), "x64");
  EXPECT_EQ(properties.at("desktop_os"), "linux");
}

// No bridge is set, so NativeUtils acts as a plain browser page: no shell, no window controls, and
// platform "Win32" normalises to "windows".
TEST(NativeUtilsInBrowser, HasNoShellFeatures) {
  boost::asio::io_context io;
  NativeUtils::Environment environment;
  environment.navigator.platform = "Win32";
  std::vector<std::string> opened;
  environment.windowOpen = [&](const std::string& url, const std::string& target,
                               const std::string&) { opened.push_back(url + " " + target); };
  NativeUtils native(io.get_executor(), environment);
  EXPECT_FALSE(native.isShell());
  EXPECT_FALSE(native.isDesktop());
  EXPECT_EQ(native.getWindowControls(), nullptr);
  EXPECT_EQ(native.getPlatform(), "windows");
  Started<std::optional<nerix::DesktopInfo>> info(io, native.getDesktopInfo());
  Started<int> opening(io, [&]() -> boost::asio::awaitable<int> {
    // Outside the shell, openExternal goes straight to windowOpen with the default target _blank.
    co_await native.openExternal("https://nerix.app");
    co_return 0;
  }());
  // Nothing else feeds this context, so run returns once both coroutines finish.
  io.run();
  EXPECT_FALSE(info.get());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://nerix.app _blank"}));
  auto remover = native.installExternalLinkInterceptor();
  // Once its remover has run, even an eligible _blank click is not handled.
  remover();
  EXPECT_FALSE(native.handleLinkClick({{{"_blank", "https://x.y"}}, "https://nerix.app/"}));
  // The environment record outside the shell has no desktop part.
  ClientEnvironment environmentRecord(io.get_executor(), native);
  Started<std::shared_ptr<const ClientInfoUtils::EnvironmentInfo>> record(io,
                                                                          environmentRecord.get());
  // io stopped when run returned, so it must be restarted before running the record's computation.
  io.restart();
  io.run();
  EXPECT_FALSE(record.get()->desktopVersion);
}

TEST(NativeUtilsTables, PlatformNormalisation) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"Win32", "windows"},   {"Windows", "windows"},         {"MacIntel", "macos"},
      {"darwin", "macos"},    {"X11; Linux x86_64", "linux"}, {"Linux", "linux"},
      {"", "unknown"},        {std::nullopt, "unknown"},      {"iPhone", "unknown"},
      {"FreeBSD", "unknown"},
  };
  for (const auto& [text, expected] : cases) {
    // Matching is not whole-string: "X11; Linux x86_64" gives linux. Empty, absent and
    // unrecognised values such as "iPhone" all give "unknown".
    EXPECT_EQ(NativeUtils::normalizePlatform(text), expected) << text.value_or("(absent)");
  }
}

TEST(NativeUtilsTables, ExternalLinkEligibility) {
  const std::string page = "nerix-app://localhost/channels/@me";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://nerix.app", true},
      {"http://a.b/c", true},
      {"mailto:a@b.c", true},
      {"HTTPS://nerix.app", true},
      {"x-apple.systempreferences:com.apple", true},
      {"", false},
      {"javascript:void(0)", false},
      {"ftp://x", false},
      {"/channels/1", false},  // relative to the local origin
      {"nerix://invite/a", false},
      {"http://[bad", false},
  };
  for (const auto& [href, eligible] : cases) {
    EXPECT_EQ(NativeUtils::isExternalLinkEligible(href, page), eligible) << href;
  }
  // The same kind of relative path is eligible when the page's own origin is https.
  EXPECT_TRUE(NativeUtils::isExternalLinkEligible("/path", "https://nerix.app/channels"));
}

TEST(ClientInfoUtilsTables, ArchitectureRules) {
  // Matching ignores case and surrounding spaces, whitespace-only or empty input gives nullopt,
  // and unknown names such as riscv64 pass through unchanged.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"arm64", "arm64"},     {"AArch64", "arm64"}, {"armv8", "arm64"}, {"arm64e", "arm64"},
      {"arm", "arm"},         {"armv7", "arm"},     {"ARMv6", "arm"},   {"MacIntel", "x64"},
      {"x86_64", "x64"},      {" x64 ", "x64"},     {"AMD64", "x64"},   {"Win64", "x64"},
      {"WOW64", "x64"},       {"x86", "x86"},       {"i386", "x86"},    {"i686", "x86"},
      {"riscv64", "riscv64"}, {"  ", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ClientInfoUtils::normalizeArchitecture(text), expected) << text;
  }
}

TEST(ClientInfoUtilsTables, UserAgentsAndDesktopPlatforms) {
  struct Case {
    std::string userAgent;
    std::optional<std::string> platform;
    std::string browser, browserVersion, os;
    std::optional<std::string> arch;
  };
  const std::vector<Case> cases = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36",
       "Win32", "Chrome", "120.0.0.0", "Windows", "x64"},
      {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Linux x86_64",
       "Firefox", "121.0", "Linux", "x64"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) Version/17.1 Safari/605.1.15",
       "MacIntel", "Safari", "17.1", "macOS", std::nullopt},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.61",
       "Win32", "Edge", "120.0.2210.61", "Windows", "x64"},
      {"Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.0 Safari/605.1.15",
       std::nullopt, "Safari", "17.0", "Linux", "arm64"},
  };
  for (const auto& c : cases) {
    NavigatorInfo navigator;
    navigator.userAgent = c.userAgent;
    navigator.platform = c.platform;
    const auto info = ClientInfoUtils::browserEnvironment(navigator);
    EXPECT_EQ(info.browserName, c.browser) << c.userAgent;
    EXPECT_EQ(info.browserVersion, c.browserVersion) << c.userAgent;
    EXPECT_EQ(info.osName, c.os) << c.userAgent;
    EXPECT_EQ(info.arch, c.arch) << c.userAgent;
  }
  for (const auto& [platform, name] :
       std::vector<std::pair<std::string, std::string>>{{"darwin", "macOS"},
                                                        {"windows", "Windows"},
                                                        {"win32", "Windows"},
                                                        {"linux", "Linux"},
                                                        {"freebsd", "freebsd"}}) {
    EXPECT_EQ(ClientInfoUtils::osNameForPlatform(platform), name);
  }
}

}  // namespace
}  // namespace nerix::desktop::testing
