// The client end to end in the real window: nerix-test-window (the `nerix` program with the
// window test hook) on a virtual X display against a fresh nerix-instance, driven through the
// page's DOM as a user would. Each screen is saved as a PNG artefact in
// build/<preset>/artifacts/window-client/<scenario>/, with the program's output beside it; the time
// to the first paint and the memory of the program with its web processes are printed and recorded.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/WindowHookClient.hpp"
#include "desktop/XvfbSession.hpp"
#include "support/InstanceProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"
#include "tools/nerix_instance/TestHttpClient.hpp"

namespace nerix::testing {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// Seeded places: Nerix Lounge's #general (60 messages), Compiler Club's #parsers and the message
// "Parsers #5" in it (older than the first page), Retro Computing's #chat.
const std::string LOUNGE = "1224327403929600000";
const std::string GENERAL = "1224327907246080000";
const std::string COMPILER_CLUB = "1224689791795200000";
const std::string PARSERS = "1224690546769920000";
const std::string PARSERS_5 = "1338435289743360000";
const std::string GRACE_TOKEN = "nerix-dev-session-grace";

// What the test does in the page: fill inputs as typing does (the native setter, then an input
// event), click, wait for the DOM without polling (a mutation observer), and time a click until
// its result is in the DOM and until the frame after it. Installed once per page.
const char* const PAGE_HELPERS = R"JS((() => {
  if (window.__e2e) return true;
  const fill = (selector, value) => {
    const element = document.querySelector(selector);
    if (!element) throw new Error('nothing to fill: ' + selector);
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value').set;
    setter.call(element, value);
    element.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  };
  const find = (selector, text) => Array.from(document.querySelectorAll(selector))
    .find((element) => text === undefined || element.textContent.trim() === text);
  const click = (selector, text) => {
    const element = find(selector, text);
    if (!element) throw new Error('nothing to click: ' + selector + ' ' + (text ?? ''));
    element.click();
    return true;
  };
  const until = (condition, timeout) => new Promise((resolve, reject) => {
    let observer = null;
    let timer = null;
    const check = () => {
      const value = condition();
      if (!value) return;
      if (observer) observer.disconnect();
      clearTimeout(timer);
      resolve(value);
    };
    observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    timer = setTimeout(() => { observer.disconnect(); reject(new Error('timed out')); }, timeout);
    check();
  });
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const timedClick = async (selector, text, done) => {
    const start = performance.now();
    click(selector, text);
    await until(done, 15000);
    const dom = performance.now() - start;
    await frame();
    return { dom, frame: performance.now() - start };
  };
  const rows = () => Array.from(document.querySelectorAll('.message-scroller article.message'));
  const row = (text) => rows().find((element) => element.textContent.includes(text));
  const visible = (element) => {
    const box = element.getBoundingClientRect();
    const view = document.querySelector('.message-scroller').getBoundingClientRect();
    return box.bottom > view.top && box.top < view.bottom;
  };
  Object.defineProperty(window, '__e2e', {
    value: Object.freeze({ fill, find, click, until, frame, timedClick, rows, row, visible }),
  });
  return true;
})())JS";

// Quotes text as a JavaScript string literal.
std::string js(const std::string& text) {
  return json::serialize(json::string(text));
}

// The page's main column of a channel has rows.
std::string channelShown(const std::string& name) {
  return "document.querySelector('main[aria-label=\"" + name +
         " messages\"] .message-scroller article.message')";
}

// Posts `content` to `channel` as the user of `token`, over the instance's REST API (another
// client than the window). The new message's id.
std::string postAs(const InstanceProcess& instance, const std::string& token,
                   const std::string& channel, const std::string& content) {
  instance::test::TestHttpClient client(instance.port());
  const auto posted = client.postJson("/api/v1/channels/" + channel + "/messages",
                                      json::serialize(json::object{{"content", content}}), token);
  if (posted.status != 200) throw std::runtime_error("posting failed: " + posted.body);
  return std::string(posted.json().at("id").as_string());
}

// Posts a file (and no text) to `channel` as the user of `token`, as a multipart form.
void postFileAs(const InstanceProcess& instance, const std::string& token,
                const std::string& channel, const std::string& name, const std::string& type,
                const std::string& bytes) {
  const std::string boundary = "e2eFormBoundary";
  std::string body;
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"payload_json\"\r\n\r\n");
  body.append(R"({"attachments":[{"id":"0","filename":")").append(name).append("\"}]}\r\n");
  body.append("--").append(boundary).append("\r\n");
  body.append("Content-Disposition: form-data; name=\"files[0]\"; filename=\"")
      .append(name)
      .append("\"\r\nContent-Type: ")
      .append(type)
      .append("\r\n\r\n")
      .append(bytes)
      .append("\r\n--")
      .append(boundary)
      .append("--\r\n");
  std::string request = "POST /api/v1/channels/" + channel + "/messages HTTP/1.1\r\n";
  request.append("Host: 127.0.0.1\r\nAuthorization: ").append(token);
  request.append("\r\nContent-Type: multipart/form-data; boundary=").append(boundary);
  request.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  request.append("\r\n\r\n").append(body);
  instance::test::TestHttpClient client(instance.port());
  const auto posted = client.raw(request);
  if (posted.status != 200) throw std::runtime_error("posting a file failed: " + posted.body);
}

// The proportional set size of a process in KiB, all of it and its anonymous part (the heaps);
// zeros when it is gone.
struct Pss {
  long total = 0;
  long anonymous = 0;
};
Pss pssOf(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Pss pss;
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) pss.total = std::stol(line.substr(4));
    if (line.starts_with("Pss_Anon:")) pss.anonymous = std::stol(line.substr(9));
  }
  return pss;
}

// A process's program name (from its command line) and parent (from /proc/<pid>/stat).
std::optional<std::pair<std::string, int>> nameAndParent(int pid) {
  const auto directory = "/proc/" + std::to_string(pid);
  std::ifstream file(directory + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  int parent = 0;
  rest >> state >> parent;
  std::ifstream commandLine(directory + "/cmdline");
  std::string program;
  std::getline(commandLine, program, '\0');
  return std::pair{std::filesystem::path(program).filename().string(), parent};
}

// `root` and every process below it, with their names.
std::map<int, std::string> processTree(int root) {
  std::map<int, std::pair<std::string, int>> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto found = nameAndParent(std::stoi(name))) all[std::stoi(name)] = std::move(*found);
  }
  std::map<int, std::string> tree;
  if (all.contains(root)) tree[root] = all[root].first;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, info] : all) {
      if (!tree.contains(pid) && tree.contains(info.second)) {
        tree[pid] = info.first;
        grew = true;
      }
    }
  }
  return tree;
}

class WindowClientOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/Xvfb")) << "scripts/setup installs xvfb";
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    std::filesystem::remove_all(artifacts);
    std::filesystem::create_directories(artifacts);
  }

  // The instance is known before the first start (as after "Change instance"): the window's own
  // first choice, the service's public origin, is not reachable from here.
  void knowTheInstance() {
    const auto discovered =
        runProcess({NERIX_CLI_PATH, "--data-dir", (home.path() / "data" / "nerix").string(),
                    "discover", instance.origin()});
    ASSERT_EQ(discovered.exitCode, 0) << discovered.err;
  }

  // Starts the program (the n-th time) and connects to its hook.
  void start(int n) {
    const auto socket = home.path() / ("hook-" + std::to_string(n) + ".sock");
    const std::vector<std::string> environment{
        "DISPLAY=" + display.name(),
        "XDG_RUNTIME_DIR=" + home.path().string(),
        "XDG_DATA_HOME=" + (home.path() / "data").string(),
        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
        "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
        "NERIX_TEST_HOOK=" + socket.string(),
        "NERIX_SHELL_TRACE=1",
        "NO_AT_BRIDGE=1",
        "GDK_BACKEND=x11"};
    hook.reset();
    startedAt = std::chrono::system_clock::now();
    program = std::make_unique<Child>(std::vector<std::string>{NERIX_TEST_WINDOW}, environment, -1,
                                      artifacts / ("nerix-" + std::to_string(n) + ".log"));
    hook = std::make_unique<WindowHookClient>(socket, 30s);
  }

  // Waits for `expression` in the page, with the page's helpers installed.
  bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = 20s) {
    return hook->waitUntil("(" + std::string(PAGE_HELPERS) + ") && (" + expression + ")", timeout);
  }
  json::value eval(const std::string& expression) { return hook->eval(expression); }
  // A key pressed in a field of the page, as the keyboard sends it.
  void pressKey(const std::string& selector, const std::string& key) {
    eval("document.querySelector(" + js(selector) +
         ").dispatchEvent(new KeyboardEvent('keydown', "
         "{ key: " +
         js(key) + ", bubbles: true, cancelable: true }))");
  }
  void screenshot(const std::string& name) { hook->screenshot(artifacts / name); }

  // Milliseconds from the program's start to the page's first contentful paint.
  std::optional<double> startToFirstPaint() {
    const auto paint = eval(
        "(() => { const p = performance.getEntriesByType('paint')"
        ".find((e) => e.name === 'first-contentful-paint');"
        " return p ? performance.timeOrigin + p.startTime : null; })()");
    if (!paint.is_number()) return std::nullopt;
    const double started =
        std::chrono::duration<double, std::milli>(startedAt.time_since_epoch()).count();
    return paint.to_number<double>() - started;
  }

  // Clicks a channel in the sidebar and times it until its rows are in the DOM and painted.
  json::object openChannel(const std::string& name) {
    const auto timing = eval("__e2e.timedClick('.sidebar .channel', " + js(name) + ", () => " +
                             channelShown(name) + ")");
    return timing.as_object();
  }

  void report(const std::string& name, double value, const std::string& unit) {
    std::cout << "[ measure  ] " << name << ": " << value << " " << unit << std::endl;
    RecordProperty(name, std::to_string(value));
  }

  // Each scenario keeps its screenshots and logs in a folder of its own.
  const std::filesystem::path artifacts =
      std::filesystem::path(NERIX_ARTIFACT_DIR) / "window-client" /
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TempDirectory home;
  InstanceProcess instance;
  VirtualDisplay display;
  std::chrono::system_clock::time_point startedAt;
  std::unique_ptr<Child> program;
  std::unique_ptr<WindowHookClient> hook;
};

TEST_F(WindowClientOnXvfb, SignsInReadsSendsFollowsALinkAndComesBackToTheSamePlace) {
  knowTheInstance();
  start(1);

  // The hook answers requests it cannot run with an error, and goes on serving.
  for (const auto* line :
       {"not json", "[1]", R"({"eval": 1})", R"({"open": "x"})", R"({"eval": "nothing("})",
        R"({"eval": "undefinedName.x"})", R"({"screenshot": "/nonexistent/directory/x.png"})"}) {
    const auto answer = hook->requestLine(line);
    EXPECT_EQ(answer.at("ok"), false) << line;
    EXPECT_TRUE(answer.at("error").is_string()) << line;
  }
  EXPECT_EQ(eval("Promise.resolve(6 * 7)"), 42);

  // First start: the sign-in of the known instance.
  ASSERT_TRUE(waitFor("document.querySelector('.app[data-state=\"SIGNED_OUT\"] #email')", 30s));
  screenshot("01-sign-in.png");
  if (const auto paint = startToFirstPaint()) report("start_to_first_paint_ms", *paint, "ms");

  // Ada is staff here: she may schedule messages.
  ASSERT_EQ(
      instance::test::TestHttpClient(instance.port())
          .postJson("/_control/model",
                    R"({"action":"set_user_flags","user_id":"1213048081612800000","flags":1})")
          .status,
      204u);
  // Sign in as a seed user. Typing and the click are separate turns, as for a user.
  eval("__e2e.fill('#email', 'ada@nerix.test') && __e2e.fill('#password', 'ada-dev-password')");
  eval("__e2e.click('form button[type=submit]')");
  ASSERT_TRUE(waitFor("document.querySelector('.app[data-state=\"READY\"] .guild-rail')"))
      << "not READY after signing in";
  EXPECT_EQ(eval("document.querySelector('.user-panel-name')?.textContent"), "Ada Lovelace");
  screenshot("02-ready.png");

  // Open a guild, then a channel: its latest page of history.
  eval("__e2e.click('.guild-rail button[aria-label=\"Nerix Lounge\"]')");
  ASSERT_TRUE(waitFor("document.querySelector('.sidebar[aria-label=\"Nerix Lounge channels\"]')"));
  screenshot("03-guild.png");
  const auto general = openChannel("general");
  report("channel_general_rows_in_dom_ms", general.at("dom").to_number<double>(), "ms");
  report("channel_general_first_frame_ms", general.at("frame").to_number<double>(), "ms");
  ASSERT_TRUE(waitFor("__e2e.row('#60: ')")) << "the newest message is not shown";
  EXPECT_EQ(eval("!!__e2e.row('#1: ')"), false) << "all of the history came in the first page";
  EXPECT_EQ(eval("__e2e.visible(__e2e.row('#60: '))"), true) << "not scrolled to the newest";
  screenshot("04-channel.png");

  // Read back: scrolling to the top loads older pages, as often as the user scrolls up again,
  // down to the channel's start.
  const auto scrollToTop =
      "(() => { const s = document.querySelector('.message-scroller'); s.scrollTop = 0;"
      " s.dispatchEvent(new Event('scroll')); return true; })()";
  ASSERT_TRUE(waitFor(std::string(scrollToTop) +
                      " && __e2e.row('#1: ') && document.querySelector('.channel-start')"))
      << "older messages did not load";
  eval(scrollToTop);
  EXPECT_EQ(eval("__e2e.rows().length"), 60);
  screenshot("05-older-messages.png");

  // Back to the newest, send a message: it shows at the bottom, and stops being pending once the
  // instance has it.
  eval(
      "(() => { const s = document.querySelector('.message-scroller');"
      " s.scrollTop = s.scrollHeight; s.dispatchEvent(new Event('scroll')); return true; })()");
  const std::string sent = "Hello from the window test";
  eval("__e2e.fill('textarea.composer-input', " + js(sent) + ")");
  pressKey("textarea.composer-input", "Enter");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(sent) + ") && !__e2e.row(" + js(sent) +
                      ").classList.contains('message-pending')"))
      << "the sent message did not show as sent";
  EXPECT_EQ(eval("document.querySelector('textarea.composer-input').value"), "");
  EXPECT_TRUE(waitFor("__e2e.visible(__e2e.row(" + js(sent) + "))")) << "scrolled away from it";
  screenshot("06-sent.png");

  // Another user's message arrives live.
  const std::string live = "Live from Grace";
  postAs(instance, GRACE_TOKEN, GENERAL, live);
  ASSERT_TRUE(waitFor("__e2e.row(" + js(live) + ")")) << "the live message did not arrive";
  EXPECT_EQ(eval("__e2e.row(" + js(live) + ").querySelector('.message-author')?.textContent"),
            "Grace Hopper");
  // The view was at the bottom: it stays there.
  EXPECT_TRUE(waitFor("__e2e.visible(__e2e.row(" + js(live) + "))")) << "scrolled away from it";
  screenshot("07-live-message.png");

  // Follow a link to a message in another guild's channel (an address of the instance's web
  // application): the window goes there and shows the message.
  const auto link =
      instance.origin() + "/channels/" + COMPILER_CLUB + "/" + PARSERS + "/" + PARSERS_5;
  postAs(instance, GRACE_TOKEN, GENERAL, "Look at this: " + link);
  const auto anchor =
      "Array.from(document.querySelectorAll('.message-scroller article a'))"
      ".find((a) => (a.getAttribute('href') ?? '').includes('" +
      PARSERS_5 + "'))";
  ASSERT_TRUE(waitFor(anchor)) << "the link is not shown as a link";
  eval(anchor + ".click() ?? true");
  ASSERT_TRUE(
      waitFor(channelShown("parsers") + " && document.getElementById('message-" + PARSERS_5 + "')"))
      << "following the link did not show the message";
  EXPECT_EQ(eval("__e2e.visible(document.getElementById('message-" + PARSERS_5 + "'))"), true);
  EXPECT_EQ(eval("document.querySelector('.sidebar h2')?.textContent"), "Compiler Club");
  screenshot("08-followed-link.png");

  // A third channel, in a guild inside the rail's folder.
  eval(
      "(() => { const folder = document.querySelector('.rail-folder-button');"
      " if (folder.getAttribute('aria-expanded') !== 'true') folder.click(); return true; })()");
  ASSERT_TRUE(
      waitFor("document.querySelector('.guild-rail button[aria-label=\"Retro Computing\"]')"));
  eval("__e2e.click('.guild-rail button[aria-label=\"Retro Computing\"]')");
  ASSERT_TRUE(
      waitFor("document.querySelector('.sidebar[aria-label=\"Retro Computing channels\"]')"));
  const auto chat = openChannel("chat");
  report("channel_chat_rows_in_dom_ms", chat.at("dom").to_number<double>(), "ms");
  report("channel_chat_first_frame_ms", chat.at("frame").to_number<double>(), "ms");
  ASSERT_TRUE(waitFor("__e2e.row('Chat #150: ')"));
  screenshot("09-third-channel.png");

  // Memory with three channels visited: the program and its web processes.
  long total = 0;
  std::ostringstream parts;
  for (const auto& [pid, name] : processTree(program->pid())) {
    const auto pss = pssOf(pid);
    total += pss.total;
    parts << " " << name << "=" << pss.total / 1024 << "MiB(anon " << pss.anonymous / 1024 << ")";
  }
  std::cout << "[ measure  ] processes:" << parts.str() << std::endl;
  report("pss_total_kib", static_cast<double>(total), "KiB");

  // A channel visited before opens from what the window already holds.
  eval("__e2e.click('.guild-rail button[aria-label=\"Nerix Lounge\"]')");
  ASSERT_TRUE(waitFor("document.querySelector('.sidebar[aria-label=\"Nerix Lounge channels\"]')"));
  const auto again = openChannel("general");
  report("channel_general_again_rows_in_dom_ms", again.at("dom").to_number<double>(), "ms");
  report("channel_general_again_first_frame_ms", again.at("frame").to_number<double>(), "ms");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(live) + ")"));

  // Restart: the program ends on SIGTERM and comes back signed in, in the same channel.
  ASSERT_EQ(program->stop(15s), 0);
  start(2);
  ASSERT_TRUE(waitFor(channelShown("general"), 30s)) << "not back in #general after the restart";
  report("restart_to_channel_rows_ms",
         std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - startedAt)
             .count(),
         "ms");
  if (const auto paint = startToFirstPaint()) report("restart_to_first_paint_ms", *paint, "ms");
  EXPECT_EQ(eval("document.querySelector('.sidebar h2')?.textContent"), "Nerix Lounge");
  EXPECT_EQ(eval("document.querySelector('.sidebar .channel[aria-current=\"page\"]')?.textContent"),
            "general");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(live) + ")"));
  screenshot("10-after-restart.png");

  // A burst of 1000 messages from another user into the open channel: the core sends the page
  // at most one update per frame, and the page keeps up.
  ASSERT_EQ(eval("(async () => { const s = window.__SHELL_INTERNALS__; window.__viewEvents = 0;"
                 " const handler = s.transformCallback(() => { window.__viewEvents += 1; });"
                 " await s.invoke('plugin:event|listen', { event: 'desktop:view',"
                 " target: { kind: 'Any' }, handler }); return true; })()"),
            true);
  instance::test::TestHttpClient grace(instance.port());
  const auto burstStarted = std::chrono::steady_clock::now();
  for (int i = 1; i <= 1000; ++i) {
    const auto body = json::serialize(json::object{{"content", "burst " + std::to_string(i)}});
    ASSERT_EQ(grace.postJson("/api/v1/channels/" + GENERAL + "/messages", body, GRACE_TOKEN).status,
              200u);
  }
  const auto posted = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor("__e2e.row('burst 1000')", 60s)) << "the page fell behind the burst";
  const auto shown = std::chrono::steady_clock::now();
  const auto viewEvents = eval("window.__viewEvents").to_number<double>();
  report("burst_1000_posting_ms",
         std::chrono::duration<double, std::milli>(posted - burstStarted).count(), "ms");
  report("burst_1000_last_shown_after_posting_ms",
         std::chrono::duration<double, std::milli>(shown - posted).count(), "ms");
  report("burst_1000_view_events", viewEvents, "events");
  report("burst_1000_rows_in_dom", eval("__e2e.rows().length").to_number<double>(), "rows");
  EXPECT_LT(viewEvents, 1000) << "updates were not coalesced";
  EXPECT_EQ(eval("__e2e.visible(__e2e.row('burst 1000'))"), true) << "not following the newest";
  screenshot("11-burst.png");

  // The user deletes a message of their own: the window asks first, then the message goes.
  const std::string doomed = "A message to delete";
  eval("__e2e.fill('textarea.composer-input', " + js(doomed) + ")");
  pressKey("textarea.composer-input", "Enter");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(doomed) +
                      ")?.querySelector('[aria-label=\"Delete "
                      "Message\"]')"))
      << "no delete action on the user's own message";
  eval("__e2e.row(" + js(doomed) + ").querySelector('[aria-label=\"Delete Message\"]').click()");
  ASSERT_TRUE(
      waitFor("document.querySelector('#core-dialog-title')?.textContent === 'Delete "
              "Message'"))
      << "no question before deleting";
  screenshot("12-delete-question.png");
  eval(
      "[...document.querySelectorAll('.dialog-actions button')].find((b) => b.textContent === "
      "'Delete').click()");
  ASSERT_TRUE(
      waitFor("!__e2e.row(" + js(doomed) + ") && !document.querySelector('#core-dialog-title')"))
      << "the message was not deleted";

  // The user replies to Grace's message, then edits the reply in place (Up in the empty composer).
  eval("__e2e.row('burst 1000').querySelector('[aria-label=\"Reply\"]').click()");
  ASSERT_TRUE(waitFor("document.querySelector('.reply-bar')?.textContent.includes('Grace Hopper')"))
      << "no reply bar";
  const std::string answer = "An answer to the burst";
  eval("__e2e.fill('.composer-row > textarea.composer-input', " + js(answer) + ")");
  pressKey(".composer-row > textarea.composer-input", "Enter");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(answer) +
                      ")?.querySelector('.reply') && "
                      "!document.querySelector('.reply-bar')"))
      << "the reply did not show with what it answers";
  screenshot("13-reply.png");
  ASSERT_TRUE(waitFor("!__e2e.row(" + js(answer) + ").classList.contains('message-pending')"));
  pressKey(".composer-row > textarea.composer-input", "ArrowUp");
  ASSERT_TRUE(waitFor("document.querySelector('.edit-in-place textarea')")) << "Up did not edit";
  const std::string edited = "An edited answer to the burst";
  eval("__e2e.fill('.edit-in-place textarea', " + js(edited) + ")");
  screenshot("14-editing.png");
  pressKey(".edit-in-place textarea", "Enter");
  ASSERT_TRUE(waitFor("__e2e.row(" + js(edited) +
                      ")?.querySelector('.message-edited') && "
                      "!document.querySelector('.edit-in-place')"))
      << "the edit was not saved";
  screenshot("15-edited.png");

  // The user drops an image on the channel: it waits in the composer as a tile with its preview,
  // then goes with Enter, shows its progress card and lands inline.
  eval(R"JS((() => {
    const canvas = document.createElement('canvas');
    canvas.width = 240; canvas.height = 160;
    const context = canvas.getContext('2d');
    context.fillStyle = '#0f8a80'; context.fillRect(0, 0, 240, 160);
    context.fillStyle = '#ffffff'; context.fillRect(40, 40, 160, 80);
    canvas.toBlob((blob) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'drawing.png', { type: 'image/png' }));
      const target = document.querySelector('main.main-column');
      target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, 'image/png');
    return true;
  })())JS");
  ASSERT_TRUE(
      waitFor("document.querySelector('.attachment-tile img')?.complete && "
              "document.querySelector('.attachment-tile-name')?.textContent === "
              "'drawing.png'"))
      << "the dropped image is not in the composer";
  screenshot("16-attachment-tile.png");
  eval("document.querySelector('.attachment-tile [aria-label=\"Edit Attachment\"]').click()");
  ASSERT_TRUE(
      waitFor("document.querySelector('#edit-attachment-filename')?.value === "
              "'drawing.png'"))
      << "no Edit Attachment dialog";
  screenshot("16b-edit-attachment.png");
  eval(
      "[...document.querySelectorAll('.edit-attachment button')].find((b) => b.textContent === "
      "'Cancel').click()");
  ASSERT_TRUE(waitFor("!document.querySelector('.edit-attachment')"));
  pressKey(".composer-row > textarea.composer-input", "Enter");
  ASSERT_TRUE(
      waitFor("[...document.querySelectorAll('.attachment-image img')].some((image) => "
              "image.alt === 'drawing.png' && image.complete && image.naturalWidth === "
              "240) && !document.querySelector('.attachment-tile')",
              30s))
      << "the sent image does not show inline";
  screenshot("17-image-sent.png");

  // Grace sends a picture from elsewhere: it arrives inline too.
  std::ifstream icon(NERIX_ICON_PNG, std::ios::binary);
  const std::string iconBytes((std::istreambuf_iterator<char>(icon)), {});
  postFileAs(instance, GRACE_TOKEN, GENERAL, "nerix-icon.png", "image/png", iconBytes);
  ASSERT_TRUE(
      waitFor("[...document.querySelectorAll('.attachment-image img')].some((image) => "
              "image.alt === 'nerix-icon.png' && image.complete && image.naturalWidth "
              "=== 128)",
              30s))
      << "the other user's image does not show inline";
  screenshot("18-image-received.png");

  // Grace starts typing: the line under the composer says so.
  ASSERT_EQ(grace.postJson("/api/v1/channels/" + GENERAL + "/typing", "{}", GRACE_TOKEN).status,
            204u);
  ASSERT_TRUE(
      waitFor("document.querySelector('.typing-line')?.textContent === 'Grace Hopper is "
              "typing...'"))
      << "no typing line";
  screenshot("19-typing.png");

  // The user reacts to Grace's picture from the chooser; Grace adds the same reaction from her
  // own client and the count follows.
  const std::string picture =
      "[...document.querySelectorAll('article.message')].find((row) => "
      "row.querySelector('img[alt=\"nerix-icon.png\"]'))";
  eval(picture + ".querySelector('[aria-label=\"Add Reaction\"]').click()");
  ASSERT_TRUE(waitFor("document.querySelector('.reaction-chooser')")) << "no reaction chooser";
  screenshot("20-reaction-chooser.png");
  eval("document.querySelector('.reaction-chooser .reaction-choice').click()");
  ASSERT_TRUE(waitFor(picture +
                      "?.querySelector('button.reaction-me .reaction-count')?.textContent "
                      "=== '1'"))
      << "the reaction did not show";
  const auto pictureId = eval(picture + ".dataset.messageId").as_string();
  ASSERT_EQ(grace
                .raw("PUT /api/v1/channels/" + GENERAL + "/messages/" + std::string(pictureId) +
                     "/reactions/%F0%9F%91%8D/@me HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Authorization: " +
                     GRACE_TOKEN + "\r\nContent-Length: 0\r\n\r\n")
                .status,
            204u);
  ASSERT_TRUE(waitFor(picture +
                      "?.querySelector('button.reaction-me .reaction-count')?.textContent "
                      "=== '2'"))
      << "Grace's reaction did not reach the window";
  screenshot("21-reactions.png");
  // Its tooltip names who reacted, asked for when the button is first reached.
  eval(picture + ".querySelector('button.reaction').focus()");
  ASSERT_TRUE(waitFor(picture + "?.querySelector('button.reaction')?.title.includes('reacted by')"))
      << "the reaction's tooltip names nobody";
  EXPECT_TRUE(
      eval(picture + ".querySelector('button.reaction').title.includes('Grace Hopper')").as_bool());

  // Grace pins her picture; the pins panel shows it.
  ASSERT_EQ(grace
                .raw("PUT /api/v1/channels/" + GENERAL + "/pins/" + std::string(pictureId) +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + GRACE_TOKEN +
                     "\r\nContent-Length: 0\r\n\r\n")
                .status,
            204u);
  eval("document.querySelector('.channel-header [aria-label=\"Pinned Messages\"]').click()");
  ASSERT_TRUE(
      waitFor("document.querySelector('.pins-panel .pin img[alt=\"nerix-icon.png\"]') || "
              "document.querySelector('.pins-panel .pin')"))
      << "the pins panel does not show the pin";
  screenshot("22-pins.png");
  eval("document.querySelector('.pins-panel [aria-label=\"Close\"]').click()");
  ASSERT_TRUE(waitFor("!document.querySelector('.pins-panel')"));

  // The user sends the guild's sticker from the composer's chooser; it shows as a picture.
  eval("document.querySelector('.composer [aria-label=\"Stickers\"]').click()");
  ASSERT_TRUE(waitFor("document.querySelector('.sticker-chooser .sticker-choice img')?.complete"))
      << "no sticker chooser";
  screenshot("23-sticker-chooser.png");
  eval("document.querySelector('.sticker-chooser .sticker-choice').click()");
  ASSERT_TRUE(
      waitFor("(() => { const s = [...document.querySelectorAll('.message img.sticker')].pop();"
              " return s && s.complete && s.naturalWidth > 0 && "
              "!s.closest('.message').classList.contains('message-pending'); })()"))
      << "the sent sticker does not show";
  screenshot("23-sticker-sent.png");

  // Ada schedules a message for an hour from now; it arrives once the instance's clock passes it.
  eval("__e2e.fill('.composer textarea', 'A message from the past')");
  eval("document.querySelector('.composer [aria-label=\"Schedule Message\"]').click()");
  ASSERT_TRUE(waitFor("document.querySelector('#schedule-at')?.value"));
  screenshot("24-schedule-dialog.png");
  eval("__e2e.click('.schedule-form button[type=submit]')");
  ASSERT_TRUE(
      waitFor("[...document.querySelectorAll('.toast-notice')]"
              ".some((t) => t.textContent.startsWith('Scheduled message for '))"))
      << "no toast after scheduling";
  EXPECT_TRUE(waitFor("document.querySelector('.composer textarea').value === ''"))
      << "the composer kept the scheduled text";
  screenshot("24-scheduled.png");
  ASSERT_EQ(grace.postJson("/_control/clock", R"({"advance_ms":7200000})").status, 200u);
  ASSERT_TRUE(
      waitFor("[...document.querySelectorAll('.message-content')]"
              ".some((m) => m.textContent === 'A message from the past')"))
      << "the scheduled message did not arrive";
  screenshot("25-scheduled-sent.png");
  EXPECT_EQ(program->stop(15s), 0);
}

// A first start whose own instance is out of reach: the connection problem lets the user enter
// another, and a user with a second factor signs in there (password, then authenticator code).
TEST_F(WindowClientOnXvfb, LeavesAnUnreachableFirstInstanceAndSignsInWithASecondFactor) {
  start(1);
  ASSERT_TRUE(waitFor("document.querySelector('.problem-screen')", 60s))
      << "no connection problem for an instance out of reach";
  screenshot("01-connection-problem.png");
  eval(
      "(() => { [...document.querySelectorAll('.problem-screen button')]"
      ".find((b) => b.textContent === 'Change instance').click(); return true; })()");
  ASSERT_TRUE(waitFor("document.querySelector('#address')"));
  eval("__e2e.fill('#address', " + js(instance.origin()) + ")");
  eval("__e2e.click('form button[type=submit]')");
  ASSERT_TRUE(waitFor("document.querySelector('.app[data-state=\"SIGNED_OUT\"] #email')", 30s));
  eval("__e2e.fill('#email', 'mfa@nerix.test') && __e2e.fill('#password', 'mfa-dev-password')");
  eval("__e2e.click('form button[type=submit]')");

  // The instance offers the authenticator and SMS: the user picks the authenticator.
  ASSERT_TRUE(
      waitFor("[...document.querySelectorAll('.button-list button')]"
              ".some((b) => /authenticator/i.test(b.textContent)) || "
              "document.querySelector('#code')"))
      << "no second-factor step after the password";
  screenshot("02-second-factor-choice.png");
  eval(
      "(() => { const b = [...document.querySelectorAll('.button-list button')]"
      ".find((b) => /authenticator/i.test(b.textContent)); if (b) b.click(); return true; })()");
  ASSERT_TRUE(waitFor("document.querySelector('#code')"));

  // A wrong code is refused under the field; the current one signs in.
  eval("__e2e.fill('#code', '000000')");
  eval("__e2e.click('form button[type=submit]')");
  ASSERT_TRUE(waitFor("document.querySelector('#code')?.getAttribute('aria-invalid') === 'true'"))
      << "a wrong code was not marked";
  screenshot("03-second-factor-refused.png");
  instance::test::TestHttpClient control(instance.port());
  const auto code = control.get("/_control/totp?email=mfa@nerix.test").json();
  ASSERT_TRUE(code.is_object()) << "the instance has no code for the account";
  eval("__e2e.fill('#code', " + js(std::string(code.at("code").as_string())) + ")");
  eval("__e2e.click('form button[type=submit]')");
  ASSERT_TRUE(waitFor("document.querySelector('.app[data-state=\"READY\"] .guild-rail')"))
      << "not READY after the second factor";
  EXPECT_EQ(eval("document.querySelector('.user-panel-name')?.textContent"), "Mfa User");
  screenshot("04-second-factor-ready.png");
  EXPECT_EQ(program->stop(15s), 0);
}

}  // namespace
}  // namespace nerix::testing
