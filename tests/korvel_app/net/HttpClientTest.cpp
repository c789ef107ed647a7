// The REST client against a real local instance over loopback sockets, on virtual time.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>

#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/WebSocketConnection.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/RunProcess.hpp"
#include "support/TempDirectory.hpp"

namespace nerix {
namespace {

using testing::runUntil;
using testing::Started;

// `client` is the object under test. `controlClient` has its own transport and client, so control
// calls share no connections or rate-limit holds with it.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    // Base URL origin + "/api" with version 1: route paths are sent as "/api/v1/...", as the first
    // test reads back from the log.
    client.setBaseUrl(instance.origin() + "/api", 1);
    client.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
  }

  // Sends and waits; with `advanceTime`, virtual time jumps ahead whenever the request waits on
  // a timer (backoff, holds).
  HttpResponse send(HttpRequestOptions options, bool advanceTime = true) {
    Started<HttpResponse> started(context, client.request(std::move(options)));
    runUntil(context, advanceTime ? &scheduler : nullptr, [&] { return started.done(); });
    return started.get();
  }

  static HttpRequestOptions options(std::string method, std::string url) {
    HttpRequestOptions result;
    result.method = std::move(method);
    result.url = std::move(url);
    result.timeout = 0;  // virtual time is advanced freely in these tests
    return result;
  }

  // The instance's control routes, reached with a client of their own.
  boost::json::value control(const std::string& method, const std::string& path,
                             std::optional<boost::json::value> body = std::nullopt) {
    auto request = options(method, instance.origin() + path);
    if (body) request.body = *body;
    Started<HttpResponse> started(context, controlClient.request(std::move(request)));
    runUntil(context, nullptr, [&] { return started.done(); });
    // Returns only the JSON body; the control call's status is not checked.
    return started.get().json;
  }
  void addFault(const char* json) { control("POST", "/_control/faults", boost::json::parse(json)); }
  boost::json::array requestLog() {
    return control("GET", "/_control/requests").at("requests").as_array();
  }

  // Returns "" when the entry has no such header or it is not a string, so comparing with "" tests
  // for absence. The tests look headers up by lower-case name.
  static std::string header(const boost::json::value& entry, const std::string& name) {
    const auto* headers = entry.at("headers").if_object();
    const auto* value = headers ? headers->if_contains(name) : nullptr;
    return value && value->is_string() ? std::string(value->get_string()) : "";
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  // Virtual time starts at 0 and moves only through advanceBy or a runUntil that is given the
  // scheduler.
  ManualScheduler scheduler{0};
  HttpTransport transport{context, {}};
  HttpClient client{scheduler, transport};
  HttpTransport controlTransport{context, {}};
  HttpClient controlClient{scheduler, controlTransport};
};

TEST_F(HttpClientTest, RoutePathsGetThePrefixAndTheTokenAbsoluteUrlsDoNot) {
  const auto me = send(options("GET", "/users/@me"));
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.bodyKind, HttpResponse::BodyKind::Json);
  EXPECT_EQ(me.json.at("email"), "ada@nerix.test");

  // An absolute URL gets neither the "/api/v1" prefix nor the authorization header.
  const auto discovery = send(options("GET", instance.origin() + "/.well-known/korvel"));
  EXPECT_EQ(discovery.status, 200);

  const auto log = requestLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].at("target"), "/api/v1/users/@me");
  EXPECT_NE(header(log[0], "authorization"), "");
  EXPECT_EQ(log[1].at("target"), "/.well-known/korvel");
  EXPECT_EQ(header(log[1], "authorization"), "");
}

TEST_F(HttpClientTest, QueryValuesReplaceEarlierOnesAndNullsAreSkipped) {
  // The two limits in the URL are both replaced by the one from `query`, "before" with nullopt is
  // dropped, and the value is percent-encoded.
  auto request = options("GET", "/users/@me?limit=1&limit=2");
  request.query = {{"limit", "50"}, {"before", std::nullopt}, {"q", "a b&c"}};
  EXPECT_EQ(client.resolveUrl(request),
            instance.origin() + "/api/v1/users/@me?limit=50&q=a%20b%26c");
  // A scheme-relative URL takes the http scheme and keeps its own host; substr checks only that
  // prefix.
  request.url = "//cdn.example/x";
  EXPECT_EQ(client.resolveUrl(request).substr(0, 20), "http://cdn.example/x");
}

TEST_F(HttpClientTest, ErrorsCarryTheServiceBodyOrComeBackWhenAskedNotToRaise) {
  try {
    send(options("GET", "/channels/1/messages"));
    FAIL() << "expected an error";
  } catch (const HttpResponseError& error) {
    EXPECT_GE(error.status(), 400);
    EXPECT_TRUE(error.code().has_value());
    // The message names the route at offset 4 with its id masked as "xxx".
    EXPECT_EQ(std::string(error.what()).find("/channels/xxx/messages"), 4u);
  }
  auto lenient = options("GET", "/channels/1/messages");
  // With rejectWithError false, the failing response is returned instead of being thrown.
  lenient.rejectWithError = false;
  const auto response = send(lenient);
  EXPECT_FALSE(response.ok());
  EXPECT_TRUE(response.json.as_object().contains("code"));
}

TEST_F(HttpClientTest, A429HoldsTheRoutePathThenReleasesInArrivalOrder) {
  // The one 429 carries retry_after 2.5 s and makes the first request throw; the route path is
  // held from then on.
  addFault(
      R"({"method":"GET","path":"/api/v1/users/@me","kind":"rate_limit","retry_after":2.5,"times":1})");
  EXPECT_THROW(send(options("GET", "/users/@me")), HttpResponseError);
  EXPECT_TRUE(client.isRateLimited("/users/@me"));

  std::vector<Started<HttpResponse>> held;
  for (const char* n : {"1", "2", "3"}) {
    auto request = options(n[0] == '2' ? "POST" : "GET", "/users/@me");  // methods share the hold
    request.query = {{"n", n}};
    request.rejectWithError = false;
    held.emplace_back(context, client.request(std::move(request)));
  }
  // Lets the three requests start and wait on the hold before virtual time moves.
  runUntil(context, nullptr, [] { return true; });
  context.poll();
  // At 2499 ms, 1 ms short of the 2.5 s hold, only the first request is in the instance's log.
  scheduler.advanceBy(2499);
  context.poll();
  EXPECT_EQ(requestLog().size(), 1u) << "nothing may be sent while the route is held";
  // The last millisecond ends the hold. The three requests are then sent in the order they were
  // made (n=1, 2, 3), whatever their method.
  scheduler.advanceBy(1);
  runUntil(context, nullptr, [&] { return held[0].done() && held[1].done() && held[2].done(); });
  const auto log = requestLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].at("target"), "/api/v1/users/@me?n=1");
  EXPECT_EQ(log[2].at("target"), "/api/v1/users/@me?n=2");
  EXPECT_EQ(log[3].at("target"), "/api/v1/users/@me?n=3");
}

TEST_F(HttpClientTest, A429WithoutRetryAfterHoldsFiveSecondsAndOtherPathsRunFree) {
  addFault(
      R"({"path":"/api/v1/users/@me","kind":"status","status":429,"code":"RATE_LIMITED","times":1})");
  EXPECT_THROW(send(options("GET", "/users/@me")), HttpResponseError);
  // While "/users/@me" is held, "/users/@me/guilds" is sent at once. Passing false means this send
  // does not move virtual time, so the 4999 + 1 ms below still cover the whole five seconds.
  EXPECT_EQ(send(options("GET", "/users/@me/guilds"), false).status, 200);
  scheduler.advanceBy(4999);
  EXPECT_TRUE(client.isRateLimited("/users/@me"));
  scheduler.advanceBy(1);
  EXPECT_FALSE(client.isRateLimited("/users/@me"));
}

TEST_F(HttpClientTest, OverlappingHoldsKeepTheLongest) {
  addFault(R"([{"path":"/api/v1/users/@me","kind":"rate_limit","retry_after":1,"times":1},
               {"path":"/api/v1/users/@me","kind":"rate_limit","retry_after":3,"times":1}])");
  auto lenient = options("GET", "/users/@me");
  lenient.rejectWithError = false;
  // Each 429 fault applies once, so a and b each get one answer: retry_after 1 s for one and 3 s
  // for the other.
  Started<HttpResponse> a(context, client.request(lenient));
  Started<HttpResponse> b(context, client.request(lenient));
  runUntil(context, nullptr, [&] { return a.done() && b.done(); });
  EXPECT_EQ(a.get().status, 429);
  EXPECT_EQ(b.get().status, 429);
  // Whichever answer came first, the hold ends 3 s after now: a shorter one never cuts it and a
  // longer one extends it.
  scheduler.advanceBy(2999);
  EXPECT_TRUE(client.isRateLimited("/users/@me"));
  scheduler.advanceBy(1);
  EXPECT_FALSE(client.isRateLimited("/users/@me"));
}

TEST_F(HttpClientTest, TransientStatusesAreRetriedWithTheFailureCount) {
  addFault(R"({"path":"/api/v1/users/@me","kind":"status","status":502,"times":2})");
  auto request = options("GET", "/users/@me");
  // Two retries are just enough for the two 502 answers. Each retry carries the number of failures
  // so far in x-failed-requests; the first attempt carries none.
  request.retries = 2;
  const auto start = scheduler.nowMs();
  EXPECT_EQ(send(request).status, 200);
  EXPECT_GE(scheduler.nowMs() - start, 750 + 1500) << "two backoff waits on virtual time";
  const auto log = requestLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(header(log[0], "x-failed-requests"), "");
  EXPECT_EQ(header(log[1], "x-failed-requests"), "1");
  EXPECT_EQ(header(log[2], "x-failed-requests"), "2");

  addFault(R"({"path":"/api/v1/users/@me","kind":"status","status":502,"times":1})");
  try {
    send(options("GET", "/users/@me"));
    FAIL();
  } catch (const HttpResponseError& error) {
    EXPECT_EQ(error.status(), 502);  // no retries unless asked
  }
}

TEST_F(HttpClientTest, NetworkFailuresAreRetriedButAbortsAreNot) {
  // The "close" fault drops the connection once, and one retry gets the 200.
  addFault(R"({"path":"/api/v1/users/@me","kind":"close","times":1})");
  auto request = options("GET", "/users/@me");
  request.retries = 1;
  EXPECT_EQ(send(request).status, 200);

  // Without "times", the delay applies to every later request on this path.
  addFault(R"({"path":"/api/v1/users/@me","kind":"delay","delay_ms":60000})");
  auto abortable = options("GET", "/users/@me");
  abortable.retries = 3;
  abortable.signal = std::make_shared<AbortSignal>();
  Started<HttpResponse> pending(context, client.request(abortable));
  // Three log entries: the dropped request, its retry and this delayed one, so abort happens after
  // the request was sent.
  runUntil(context, nullptr, [&] { return requestLog().size() == 3; });
  abortable.signal->abort();
  // Given the scheduler, so timers such as a retry backoff could fire; the log still stays at 3.
  runUntil(context, &scheduler, [&] { return pending.done(); });
  try {
    pending.get();
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "AbortError");
    EXPECT_STREQ(error.what(), "Request aborted");
  }
  EXPECT_EQ(requestLog().size(), 3u) << "an aborted request is never sent again";
}

TEST_F(HttpClientTest, DroppedAndEndlessAnswersFailClearly) {
  // The connection drops partway through the body. With no retries, the request fails once as
  // NetworkError.
  addFault(R"({"path":"/api/v1/users/@me","kind":"close_mid_body","times":1})");
  try {
    send(options("GET", "/users/@me"));
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "NetworkError");
    EXPECT_STREQ(error.what(), "Network error during request");
  }

  addFault(R"({"path":"/api/v1/users/@me","kind":"endless_body","times":1})");
  auto request = options("GET", "/users/@me");
  request.timeout = std::nullopt;  // the default, 30 s
  Started<HttpResponse> endless(context, client.request(request));
  // Waits until this request has reached the instance: the log holds the dropped one and this one.
  runUntil(context, nullptr, [&] { return requestLog().size() == 2; });
  // The timeout runs on virtual time: at 29 999 ms the request is still pending, and the next
  // millisecond fails it as TimeoutError.
  scheduler.advanceBy(29'999);
  context.poll();
  EXPECT_FALSE(endless.done());
  scheduler.advanceBy(1);
  runUntil(context, nullptr, [&] { return endless.done(); });
  try {
    endless.get();
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "TimeoutError");
    EXPECT_STREQ(error.what(), "Request timeout");
  }
}

TEST_F(HttpClientTest, MultipartUploadsReportProgress) {
  auto request = options("POST", "/users/@me");
  // One 300 000-byte attachment plus a form field, so the upload is multipart.
  request.attachments = {
      {"files[0]", "photo.png", std::string(300'000, 'p'), "image/png", std::nullopt}};
  request.fields = {{"payload_json", R"({"content":"hi"})"}};
  request.rejectWithError = false;
  std::vector<UploadProgress> progress;
  request.onRequestProgress = [&](const UploadProgress& p) { progress.push_back(p); };
  send(request);
  // Progress starts at 0, never goes down and ends at the total, which equals the body size the
  // instance logged.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().loaded, 0u);
  EXPECT_EQ(progress.back().loaded, progress.back().total);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].loaded, progress[i - 1].loaded);
  }
  const auto log = requestLog();
  // rfind with position 0 returns 0 only when the header starts with the prefix.
  EXPECT_EQ(header(log.back(), "content-type").rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(log.back().at("body_size").to_number<std::uint64_t>(), progress.back().total);
}

TEST_F(HttpClientTest, SudoRequiredAsksTheHandlerAndRetriesWithTheProof) {
  // One 403 with SUDO_MODE_REQUIRED. The handler is asked with the method and the unprefixed route
  // path, the old token is invalidated once, and the request is sent again with the handler's
  // object as its body (body_size > 0). The listener receives nullopt because the answer carried
  // no new token.
  addFault(R"({"method":"GET","path":"/api/v1/users/@me","kind":"status","status":403,
               "code":"SUDO_MODE_REQUIRED","times":1})");
  int asked = 0;
  int invalidated = 0;
  std::vector<std::optional<std::string>> tokens;
  client.setSudoTokenInvalidator([&] { ++invalidated; });
  client.setSudoTokenListener([&](std::optional<std::string> token) { tokens.push_back(token); });
  std::vector<std::string> asking;
  client.setSudoHandler(
      [&](std::string method,
          std::string routePath) -> boost::asio::awaitable<std::optional<boost::json::object>> {
        ++asked;
        asking.push_back(method + " " + routePath);
        co_return boost::json::object{{"password", "correct horse"}};
      });
  EXPECT_EQ(send(options("GET", "/users/@me")).status, 200);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(asking, std::vector<std::string>{"GET /users/@me"});
  EXPECT_EQ(invalidated, 1);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0], std::nullopt) << "a verified answer without a new token clears it";
  EXPECT_GT(requestLog().back().at("body_size").to_number<int>(), 0);

  addFault(R"({"method":"POST","path":"/api/v1/users/@me","kind":"status","status":403,
               "code":"SUDO_MODE_REQUIRED","times":1})");
  auto form = options("POST", "/users/@me");
  // A multipart form cannot carry the proof, so the sudo demand ends in this error.
  form.body = MultipartForm{{}, {{"a", "b"}}};
  try {
    send(form);
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_STREQ(error.what(), "Cannot apply sudo verification to this request");
  }

  addFault(R"({"method":"GET","path":"/api/v1/users/@me","kind":"status","status":403,
               "code":"SUDO_MODE_REQUIRED","times":1})");
  // A handler that returns nullopt makes the request fail as AbortError.
  client.setSudoHandler(
      [](std::string, std::string) -> boost::asio::awaitable<std::optional<boost::json::object>> {
        co_return std::nullopt;  // the user closes the prompt
      });
  try {
    send(options("GET", "/users/@me"));
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "AbortError");
  }
}

TEST_F(HttpClientTest, TheSudoTokenGoesOnlyToTheApiOrigin) {
  // Three requests: a route path, an absolute URL on another instance (logged by that instance,
  // not this one) and an absolute URL on the API origin. Both requests this instance saw carry the
  // sudo header.
  client.setSudoTokenProvider([] { return std::optional<std::string>("sudo-jwt"); });
  send(options("GET", "/users/@me"));
  // Same host, other origin: the discovery document of a second instance.
  const testing::InstanceProcess other;
  send(options("GET", other.origin() + "/.well-known/korvel"));
  send(options("GET", instance.origin() + "/.well-known/korvel"));
  const auto log = requestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(header(log[0], "x-korvel-sudo-mode-jwt"), "");
  EXPECT_NE(header(log[1], "x-korvel-sudo-mode-jwt"), "") << "absolute URLs on the API origin";
}

TEST_F(HttpClientTest, TheResponseInterceptorCanRetryWithExtraHeaders) {
  addFault(R"({"path":"/api/v1/users/@me","kind":"status","status":400,"code":"CAPTCHA_REQUIRED",
               "times":1})");
  int prompts = 0;
  // The interceptor sees each response. It returns retry's result for a CAPTCHA_REQUIRED 400 and
  // nullopt otherwise, which keeps the response as it is.
  client.setInterceptors(
      [&](const HttpResponse& response,
          HttpClient::Retry retry) -> boost::asio::awaitable<std::optional<HttpResponse>> {
        const auto* body = response.json.if_object();
        if (response.status == 400 && body && body->contains("code") &&
            body->at("code") == "CAPTCHA_REQUIRED") {
          ++prompts;
          std::vector<std::pair<std::string, std::string>> solved;
          solved.emplace_back("X-Captcha-Token", "solved");
          solved.emplace_back("X-Captcha-Type", "hcaptcha");
          co_return co_await retry(std::move(solved));
        }
        co_return std::nullopt;
      });
  EXPECT_EQ(send(options("GET", "/users/@me")).status, 200);
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(header(requestLog().back(), "x-captcha-token"), "solved");
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithoutCredentialsAcrossOrigins) {
  const testing::InstanceProcess other;
  client.setSudoTokenProvider([] { return std::optional<std::string>("sudo-jwt"); });
  // A 302 to a path on the same origin is followed, and the follow-up still carries authorization.
  const std::string sameOrigin =
      R"({"path":"/api/v1/users/@me/channels","kind":"respond","status":302,
      "times":1,"headers":{"Location":"/api/v1/users/@me"}})";
  addFault(sameOrigin.c_str());
  EXPECT_EQ(send(options("GET", "/users/@me/channels")).json.at("email"), "ada@nerix.test");
  const auto log = requestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(header(log[1], "authorization"), "") << "same origin keeps the session";

  // A 307 to the second instance's origin is followed without the token, so that instance answers
  // 401.
  const auto crossOrigin = R"({"path":"/api/v1/users/@me/channels","kind":"respond","status":307,
      "times":1,"headers":{"Location":")" +
                           other.origin() + R"(/api/v1/users/@me"}})";
  addFault(crossOrigin.c_str());
  auto lenient = options("GET", "/users/@me/channels");
  lenient.rejectWithError = false;
  EXPECT_EQ(send(lenient).status, 401) << "the other origin never sees the token";

  // Without "times", the path redirects to itself indefinitely, and the client stops with "Too
  // many redirects".
  const std::string loop = R"({"path":"/api/v1/users/@me/guilds","kind":"respond","status":301,
      "headers":{"Location":"/api/v1/users/@me/guilds"}})";
  addFault(loop.c_str());
  try {
    send(options("GET", "/users/@me/guilds"));
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_STREQ(error.what(), "Too many redirects");
  }
}

TEST_F(HttpClientTest, AnAnswerBeyondTheSizeLimitFailsWithoutFillingMemory) {
  addFault(R"({"path":"/api/v1/users/@me","kind":"endless_body","times":1})");
  auto request = options("GET", "/users/@me");
  // The limit is 64 KiB. Virtual time does not move in this send, so the size limit, not a
  // timeout, ends the endless body.
  request.maxResponseBytes = 64 * 1024;
  try {
    send(request, false);
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "NetworkError");
    EXPECT_STREQ(error.what(), "Response too large");
  }
}

TEST_F(HttpClientTest, RelayModeSendsEligibleRequestsThroughTheRelay) {
  std::vector<std::string> relayed;
  // The relay sender answers 200 without touching the network and records each URL it is given.
  client.setRelaySender(
      [&](const HttpRequestOptions& request) -> boost::asio::awaitable<HttpResponse> {
        relayed.push_back(request.url);
        HttpResponse response;
        response.status = 200;
        co_return response;
      });
  client.setRelayDirectoryUrl("https://relays.example");
  // The directory URL alone does not turn relay mode on; the target instance domain must be set as
  // well.
  EXPECT_FALSE(client.relayModeEnabled()) << "needs the target instance too";
  client.setTargetInstanceDomain("127.0.0.1");
  ASSERT_TRUE(client.relayModeEnabled());

  send(options("GET", "/users/@me"));
  auto upload = options("POST", "/users/@me");
  upload.fields = {{"a", "b"}};
  upload.rejectWithError = false;
  send(upload);
  send(options("GET", instance.origin() + "/.well-known/korvel"));
  // Only the plain GET went through the relay, and it was given the unprefixed route path. The
  // form upload and the absolute URL reached the instance directly, giving its 2 log entries.
  EXPECT_EQ(relayed, std::vector<std::string>{"/users/@me"});
  EXPECT_EQ(requestLog().size(), 2u) << "forms and absolute URLs go directly";
}

TEST_F(HttpClientTest, ConnectionsToOneOriginAreCappedAndWaitersCanTimeOut) {
  // The last transport option is the per-origin connection cap this test relies on: 2 here, 1
  // below.
  HttpTransport capped(context, {std::nullopt, 6, 2});
  HttpClient cappedClient(scheduler, capped);
  cappedClient.setBaseUrl(instance.origin() + "/api", 1);
  cappedClient.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
  // A 50 ms delay on each answer makes the five requests overlap, so the cap is actually reached.
  addFault(R"({"path":"/api/v1/users/@me","kind":"delay","delay_ms":50,"times":5})");
  std::vector<Started<HttpResponse>> requests;
  for (int i = 0; i < 5; ++i)
    requests.emplace_back(context, cappedClient.request(options("GET", "/users/@me")));
  runUntil(context, nullptr, [&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r.done(); });
  });
  for (auto& request : requests) EXPECT_EQ(request.get().status, 200);
  EXPECT_EQ(capped.connectionsOpened(), 2u);

  // A request waiting for a connection still times out.
  HttpTransport single(context, {std::nullopt, 6, 1});
  HttpClient singleClient(scheduler, single);
  singleClient.setBaseUrl(instance.origin() + "/api", 1);
  // The 60 s delay keeps the only connection busy, so `second` has to wait for one.
  addFault(R"({"path":"/api/v1/users/@me/guilds","kind":"delay","delay_ms":60000,"times":1})");
  auto blocking = options("GET", "/users/@me/guilds");
  blocking.signal = std::make_shared<AbortSignal>();
  blocking.rejectWithError = false;
  Started<HttpResponse> first(context, singleClient.request(blocking));
  auto waiting = options("GET", "/users/@me/guilds");
  waiting.timeout = std::nullopt;
  Started<HttpResponse> second(context, singleClient.request(waiting));
  // Six entries: the five above plus `first`, which shows that `first` holds the connection.
  runUntil(context, nullptr, [&] { return requestLog().size() == 6; });
  // After the default 30 s, the waiting request fails as TimeoutError even though it was never
  // sent.
  scheduler.advanceBy(30'000);
  runUntil(context, nullptr, [&] { return second.done(); });
  try {
    second.get();
    FAIL();
  } catch (const NerixError& error) {
    EXPECT_EQ(error.name(), "TimeoutError");
  }
  // Aborting frees the connection so the test can finish; `first` then fails with a NerixError.
  blocking.signal->abort();
  runUntil(context, nullptr, [&] { return first.done(); });
  EXPECT_THROW(first.get(), NerixError);
  EXPECT_EQ(requestLog().size(), 6u) << "the timed-out request was never sent";
}

TEST_F(HttpClientTest, SequentialRequestsShareOneKeptAliveConnection) {
  // Fifty requests one after another open only one connection.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(send(options("GET", "/users/@me")).status, 200);
  EXPECT_EQ(transport.connectionsOpened(), 1u);
}

// TLS: the instance presents a certificate signed by an authority made for this test.
class HttpClientTlsTest : public ::testing::Test {
 protected:
  // Creates a new authority and a server certificate it signs, with the given subjectAltName, in
  // the temporary directory. Each call overwrites the previous files.
  void makeCertificate(const std::string& subjectAltName) {
    const auto d = dir.path().string();
    auto run = [](std::vector<std::string> argv) {
      const auto result = testing::runProcess(argv);
      ASSERT_EQ(result.exitCode, 0) << result.err;
    };
    run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
         "/CN=Nerix Test Authority"});
    run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
         "/CN=nerix-instance"});
    std::ofstream(d + "/ext.cnf") << "subjectAltName=" << subjectAltName << "\n";
    run({"/usr/bin/openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem",
         "-CAkey", d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
         "-extfile", d + "/ext.cnf"});
  }

  // Starts an instance with the current certificate and fetches its discovery document through a
  // transport that trusts `authority`. It returns the status as text, or the error name on
  // failure.
  std::string fetch(const std::optional<std::filesystem::path>& authority) {
    testing::InstanceProcess instance({"--cert", (dir.path() / "server.pem").string(), "--key",
                                       (dir.path() / "server.key").string()});
    boost::asio::io_context context;
    ManualScheduler scheduler(0);
    HttpTransport transport(context, {authority, 6, 6});
    HttpClient client(scheduler, transport);
    HttpRequestOptions request;
    request.url = instance.origin() + "/.well-known/korvel";
    request.timeout = 0;
    Started<HttpResponse> started(context, client.request(request));
    runUntil(context, nullptr, [&] { return started.done(); });
    try {
      return std::to_string(started.get().status);
    } catch (const NerixError& error) {
      return error.name();
    }
  }

  // "hello" when the gateway socket opened over TLS and the instance's first frame arrived;
  // otherwise "error" or "closed", whichever came first.
  std::string openGateway(const std::optional<std::filesystem::path>& authority) {
    testing::InstanceProcess instance({"--cert", (dir.path() / "server.pem").string(), "--key",
                                       (dir.path() / "server.key").string()});
    boost::asio::io_context context;
    // The factory is called at once to make a single socket.
    auto socket = makeBeastWebSocketFactory(context, {authority, 1 << 20})();
    std::string outcome;
    bool opened = false;
    WebSocketConnection::Handlers handlers;
    handlers.onOpen = [&] { opened = true; };
    handlers.onMessage = [&](std::string_view data, bool) {
      // Only a frame containing "op" that arrives after open counts as the instance's first frame.
      if (opened && outcome.empty() && data.find("\"op\"") != std::string_view::npos) {
        outcome = "hello";
      }
    };
    handlers.onClose = [&](int, std::string, bool) {
      if (outcome.empty()) outcome = "closed";
    };
    handlers.onError = [&](std::string) {
      if (outcome.empty()) outcome = "error";
    };
    const auto origin = instance.origin();
    EXPECT_TRUE(origin.starts_with("https://")) << origin;
    socket->open("wss://" + origin.substr(8) + "/gateway", std::move(handlers));
    runUntil(context, nullptr, [&] { return !outcome.empty(); });
    return outcome;
  }

  testing::TempDirectory dir;
};

TEST_F(HttpClientTlsTest, AcceptsTheRightHostAndRefusesAnyOther) {
  makeCertificate("IP:127.0.0.1");
  EXPECT_EQ(fetch(dir.path() / "ca.pem"), "200");
  EXPECT_EQ(fetch(std::nullopt), "NetworkError") << "an authority the system does not trust";
  makeCertificate("DNS:other-host.example");
  EXPECT_EQ(fetch(dir.path() / "ca.pem"), "NetworkError") << "a certificate for another host";
}

TEST_F(HttpClientTlsTest, GatewaySocketsVerifyTheHostLikeRequests) {
  // The gateway socket gets the same three checks as the requests above.
  makeCertificate("IP:127.0.0.1");
  EXPECT_EQ(openGateway(dir.path() / "ca.pem"), "hello");
  EXPECT_EQ(openGateway(std::nullopt), "error") << "an authority the system does not trust";
  makeCertificate("DNS:other-host.example");
  EXPECT_EQ(openGateway(dir.path() / "ca.pem"), "error") << "a certificate for another host";
}

}  // namespace
}  // namespace nerix
