#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/HttpRequestOptions.hpp"
#include "lib/HttpResponse.hpp"
#include "lib/HttpTransport.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"

namespace nerix {

// The one way the client core talks HTTP to its instance. Route paths are prefixed with the API
// base and version; the session token, audit reason, retry count, content type and sudo headers
// are added; bodies are serialised and answers parsed; a route the service rate-limited holds
// later requests until its time is up; transient failures are retried with backoff when the
// caller asks; sudo and captcha answers are handed to the flows that resolve them.
class HttpClient {
 public:
  static constexpr std::int64_t DEFAULT_TIMEOUT_MS = 30000;
  static constexpr int DEFAULT_RETRIES = 0;
  static constexpr int MAX_REDIRECTS = 5;

  using TokenProvider = std::function<std::optional<std::string>()>;
  // Sends the request again with extra headers and returns the retry's outcome.
  using Retry = std::function<boost::asio::awaitable<HttpResponse>(
      std::vector<std::pair<std::string, std::string>> extraHeaders)>;
  // nullopt: normal processing goes on; a response: it becomes the request's outcome. Throwing
  // fails the request with that error.
  using ResponseInterceptor = std::function<boost::asio::awaitable<std::optional<HttpResponse>>(
      const HttpResponse& response, Retry retry)>;
  // Asks the user to prove their identity for the request (its method and route path); nullopt
  // when they cancel.
  using SudoHandler = std::function<boost::asio::awaitable<std::optional<boost::json::object>>(
      std::string method, std::string routePath)>;
  using SudoFailureHandler = std::function<void(std::exception_ptr error)>;
  using SudoTokenListener = std::function<void(std::optional<std::string> token)>;
  // Sends a request through the encrypted relay.
  using RelaySender =
      std::function<boost::asio::awaitable<HttpResponse>(const HttpRequestOptions& options)>;

  HttpClient(Scheduler& scheduler, HttpTransport& transport, Logger logger = Logger("HttpClient"));
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void setBaseUrl(std::string baseUrl, std::optional<int> apiVersion = std::nullopt);
  const std::string& baseUrl() const { return baseUrl_; }
  int apiVersion() const { return apiVersion_; }
  // The origin that "//host/…" URLs and sudo-header checks are resolved against; defaults to
  // the base URL's origin.
  void setOrigin(std::string origin) { origin_ = std::move(origin); }
  void setAuthTokenProvider(TokenProvider provider) { tokenProvider_ = std::move(provider); }
  void setInterceptors(ResponseInterceptor interceptor) { interceptor_ = std::move(interceptor); }
  void setSudoHandler(SudoHandler handler) { sudoHandler_ = std::move(handler); }
  void setSudoFailureHandler(SudoFailureHandler handler) {
    sudoFailureHandler_ = std::move(handler);
  }
  void setSudoTokenProvider(TokenProvider provider) { sudoTokenProvider_ = std::move(provider); }
  void setSudoTokenListener(SudoTokenListener listener) {
    sudoTokenListener_ = std::move(listener);
  }
  void setSudoTokenInvalidator(std::function<void()> invalidator) {
    sudoTokenInvalidator_ = std::move(invalidator);
  }
  void setRelayDirectoryUrl(std::optional<std::string> url) { relayDirectoryUrl_ = std::move(url); }
  void setTargetInstanceDomain(std::optional<std::string> domain) {
    targetInstanceDomain_ = std::move(domain);
  }
  void setRelaySender(RelaySender sender) { relaySender_ = std::move(sender); }
  bool relayModeEnabled() const {
    return relayDirectoryUrl_.has_value() && targetInstanceDomain_.has_value() &&
           static_cast<bool>(relaySender_);
  }

  boost::asio::awaitable<HttpResponse> request(HttpRequestOptions options);
  boost::asio::awaitable<HttpResponse> get(std::string url);
  boost::asio::awaitable<HttpResponse> del(std::string url);
  boost::asio::awaitable<HttpResponse> post(std::string url, HttpBody body = {});
  boost::asio::awaitable<HttpResponse> put(std::string url, HttpBody body = {});
  boost::asio::awaitable<HttpResponse> patch(std::string url, HttpBody body = {});

  // The full URL a request goes to; throws for a URL that can't be built.
  std::string resolveUrl(const HttpRequestOptions& options) const;
  // Whether a route path is held by a rate limit right now.
  bool isRateLimited(const std::string& routePath) const { return rateLimits_.contains(routePath); }

 private:
  struct RequestState;
  struct RateLimitEntry {
    std::int64_t retryAfter = 0;
    std::string message;
    TimerHandle timer;
    std::deque<std::function<void()>> queue;
  };

  boost::asio::awaitable<HttpResponse> send(std::shared_ptr<RequestState> state, int attempt);
  boost::asio::awaitable<HttpResponse> sendSudoRetry(const RequestState& failed,
                                                     boost::json::object payload);
  boost::asio::awaitable<HttpResponse> transfer(RequestState& state, int attempt);
  boost::asio::awaitable<void> waitForRelease(const std::string& routePath);
  boost::asio::awaitable<void> backoffDelay(RequestState& state);
  void updateRateLimit(const std::string& routePath, const HttpResponse* response);
  void release(const std::string& routePath);
  bool isApiOrigin(const std::string& url) const;

  Scheduler& scheduler_;
  HttpTransport& transport_;
  Logger logger_;
  std::string baseUrl_;
  int apiVersion_ = 1;
  std::optional<std::string> origin_;
  TokenProvider tokenProvider_;
  ResponseInterceptor interceptor_;
  SudoHandler sudoHandler_;
  SudoFailureHandler sudoFailureHandler_;
  TokenProvider sudoTokenProvider_;
  SudoTokenListener sudoTokenListener_;
  std::function<void()> sudoTokenInvalidator_;
  std::optional<std::string> relayDirectoryUrl_;
  std::optional<std::string> targetInstanceDomain_;
  RelaySender relaySender_;
  std::map<std::string, RateLimitEntry> rateLimits_;
};

}  // namespace nerix
