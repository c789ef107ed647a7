/*
 * Sends API requests through an HttpTransport and turns raw replies into HttpResponse values.
 * request fills in a default timeout and retry count, then hands a shared RequestState to send.
 * send waits out any 429 hold on the route, retries transient statuses and network failures with a
 * per-request backoff, runs the interceptor, and re-sends with sudo verification when the server
 * asks for it. transfer builds each attempt (URL, auth and audit headers, encoded body) and
 * follows redirects under a timeout and abort signal. Holds live in rateLimits_, keyed by the URL
 * without its query. waitForRelease parks a request in its route's queue, and release resumes
 * every parked request at once.
 */
#include "lib/HttpClient.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <cmath>
#include <random>

#include "lib/AsyncSleep.hpp"
#include "lib/ExponentialBackoff.hpp"
#include "lib/HttpResponseError.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

constexpr std::string_view SUDO_HEADER = "x-korvel-sudo-mode-jwt";
// Gateway-style statuses that send retries without reporting the route to the rate limiter, as
// long as attempts remain.
constexpr int TRANSIENT_STATUSES[] = {502, 504, 507, 522, 523, 524, 598, 599};

bool isAbsoluteUrl(std::string_view url) {
  // A scheme separator anywhere, or a leading "//", counts as absolute. Only other URLs get the
  // base URL, API version and auth token.
  return url.find("://") != std::string_view::npos || url.starts_with("//");
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers,
               std::string_view name) {
  // Names are compared case-insensitively, so "content-type" matches "Content-Type".
  const auto wanted = lowercase(name);
  for (const auto& header : headers) {
    if (lowercase(header.first) == wanted) return true;
  }
  return false;
}

void removeHeader(std::vector<std::pair<std::string, std::string>>& headers,
                  std::string_view name) {
  const auto wanted = lowercase(name);
  // Removes every header with the name, in any letter case, not just the first one.
  std::erase_if(headers, [&](const auto& header) { return lowercase(header.first) == wanted; });
}

// Percent-encodes everything but the characters a URI component may carry as they are.
std::string encodeUriComponent(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // Each byte is handled on its own. A space (32) becomes '%', HEX[2], HEX[0], giving "%20", and
  // each byte of a multibyte UTF-8 character is encoded separately.
  for (const unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string originOf(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return {};
  std::string origin = std::string(parsed->scheme()) + "://" + std::string(parsed->host_address());
  if (parsed->has_port()) origin += ":" + std::string(parsed->port());
  return lowercase(origin);
}

std::string routePathOf(std::string_view url) {
  // The rate-limit key. "/channels/1/messages?limit=50" and "/channels/1/messages" share one hold.
  return std::string(url.substr(0, url.find('?')));
}

std::string randomBoundary() {
  // One engine per thread, seeded once, so concurrent threads never share generator state. The
  // boundary ends in 16 random hex digits.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string boundary = "----NerixFormBoundary";
  for (int i = 0; i < 16; ++i) boundary += HEX[engine() & 15];
  return boundary;
}

std::string quoteFormName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // A quote would close the quoted name and a CR or LF would start a new header line, so they
    // are replaced before going into Content-Disposition.
    if (c == '"') {
      out += "%22";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The form's pieces: fields first (the JSON payload leads), then the files; a file on disk stays
// a piece of its own so that it is read while it is sent.
std::vector<BodyPiece> encodeMultipart(const std::vector<FilePart>& files,
                                       const std::vector<FormField>& fields,
                                       const std::string& boundary) {
  std::vector<BodyPiece> pieces;
  std::string out;
  for (const auto& field : fields) {
    out.append("--").append(boundary).append("\r\n");
    out.append("Content-Disposition: form-data; name=\"")
        .append(quoteFormName(field.name))
        .append("\"\r\n\r\n");
    out.append(field.value).append("\r\n");
  }
  for (const auto& file : files) {
    out.append("--").append(boundary).append("\r\n");
    out.append("Content-Disposition: form-data; name=\"")
        .append(quoteFormName(file.fieldName))
        .append("\"; filename=\"")
        .append(quoteFormName(file.fileName))
        .append("\"\r\n");
    out.append("Content-Type: ").append(quoteFormName(file.contentType)).append("\r\n\r\n");
    // A disk file first flushes the text built so far as its own piece. One field plus one disk
    // file gives three pieces: the headers text, the DiskFile, and "\r\n" with the closing
    // boundary.
    if (file.disk) {
      pieces.emplace_back(std::move(out));
      // Clearing makes the moved-from string a known empty buffer before it is appended to again.
      out.clear();
      pieces.emplace_back(*file.disk);
    } else {
      out.append(file.data);
    }
    out.append("\r\n");
  }
  out.append("--").append(boundary).append("--\r\n");
  pieces.emplace_back(std::move(out));
  return pieces;
}

// Puts an encoded form into the request: one string when everything is in memory.
void setMultipartBody(TransportRequest& request, std::vector<BodyPiece> pieces) {
  // encodeMultipart always ends with a string piece, and any disk file adds at least two more. So
  // a single piece is all in memory, and std::get cannot fail.
  if (pieces.size() == 1) {
    request.body = std::move(std::get<std::string>(pieces.front()));
  } else {
    request.pieces = std::move(pieces);
  }
}

AbortError abortError() {
  return AbortError("Request aborted");
}

HttpResponse parseResponse(TransportResponse raw, bool binary) {
  HttpResponse response;
  response.status = raw.status;
  response.statusText = std::move(raw.reason);
  for (auto& [name, value] : raw.headers) {
    auto& slot = response.headers[lowercase(name)];
    // Repeated headers are joined with ", " under the lower-case name. Two Set-Cookie lines become
    // one value.
    slot = slot.empty() ? std::move(value) : slot + ", " + value;
  }
  // A 204 keeps the default body kind, with no text or JSON.
  if (response.status == 204) return response;
  if (binary) {
    response.bodyKind = HttpResponse::BodyKind::Binary;
    response.text = std::move(raw.body);
    return response;
  }
  const auto type = response.headers.find("content-type");
  if (type != response.headers.end() &&
      type->second.find("application/json") != std::string::npos) {
    // An empty JSON reply keeps the default body kind. A body that fails to parse is still kept,
    // as Text.
    if (raw.body.empty()) return response;
    boost::system::error_code error;
    auto parsed = boost::json::parse(raw.body, error);
    response.text = std::move(raw.body);
    if (error) {
      response.bodyKind = HttpResponse::BodyKind::Text;
    } else {
      response.bodyKind = HttpResponse::BodyKind::Json;
      response.json = std::move(parsed);
    }
    return response;
  }
  response.bodyKind = HttpResponse::BodyKind::Text;
  response.text = std::move(raw.body);
  return response;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// Shared so the retry closure and sudo retries can copy it. backoff is created on first use and
// carried across the retries of one request.
struct HttpClient::RequestState {
  HttpRequestOptions options;
  std::string routePath;
  bool isSudoRetry = false;
  std::optional<ExponentialBackoff> backoff;
};

HttpClient::HttpClient(Scheduler& scheduler, HttpTransport& transport, Logger logger)
    : scheduler_(scheduler), transport_(transport), logger_(std::move(logger)) {}

HttpClient::~HttpClient() = default;

void HttpClient::setBaseUrl(std::string baseUrl, std::optional<int> apiVersion) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  baseUrl_ = std::move(baseUrl);
  if (apiVersion) apiVersion_ = *apiVersion;
}

std::string HttpClient::resolveUrl(const HttpRequestOptions& options) const {
  std::string full;
  // A protocol-relative URL takes the scheme of origin_, or of the base URL, falling back to
  // "https" when neither gives one.
  if (options.url.starts_with("//")) {
    const auto origin = origin_ ? *origin_ : originOf(baseUrl_);
    const auto scheme = origin.substr(0, origin.find(':'));
    full = (scheme.empty() ? "https" : scheme) + ":" + options.url;
  } else if (isAbsoluteUrl(options.url)) {
    full = options.url;
  } else {
    full = baseUrl_ + "/v" + std::to_string(apiVersion_) +
           (options.url.starts_with("/") ? "" : "/") + options.url;
  }
  const auto parsed = boost::urls::parse_uri(full);
  if (!parsed) throw ValidationError("Invalid URL: " + full);
  boost::urls::url url(*parsed);
  for (const auto& [name, value] : options.query) {
    // Entries without a value are skipped. set replaces a parameter of the same name already in
    // the URL.
    if (value) url.params().set(name, *value);
  }
  return std::string(url.buffer());
}

bool HttpClient::isApiOrigin(const std::string& url) const {
  const auto api = originOf(baseUrl_);
  // An empty or unparsable base URL matches no URL, so sudo tokens are then never attached.
  return !api.empty() && originOf(url) == api;
}

asio::awaitable<HttpResponse> HttpClient::request(HttpRequestOptions options) {
  auto state = std::make_shared<RequestState>();
  if (!options.timeout) options.timeout = DEFAULT_TIMEOUT_MS;
  if (!options.retries) options.retries = DEFAULT_RETRIES;
  // The key comes from the URL as the caller gave it, before the base URL or query parameters are
  // added.
  state->routePath = routePathOf(options.url);
  state->options = std::move(options);
  co_return co_await send(std::move(state), 0);
}

namespace {

HttpRequestOptions makeOptions(std::string method, std::string url, HttpBody body = {}) {
  HttpRequestOptions options;
  options.method = std::move(method);
  options.url = std::move(url);
  options.body = std::move(body);
  return options;
}

}  // namespace

asio::awaitable<HttpResponse> HttpClient::get(std::string url) {
  // Not a coroutine: it returns request's awaitable directly, and the options it built are moved
  // into that coroutine.
  return request(makeOptions("GET", std::move(url)));
}
asio::awaitable<HttpResponse> HttpClient::del(std::string url) {
  return request(makeOptions("DELETE", std::move(url)));
}
asio::awaitable<HttpResponse> HttpClient::post(std::string url, HttpBody body) {
  return request(makeOptions("POST", std::move(url), std::move(body)));
}
asio::awaitable<HttpResponse> HttpClient::put(std::string url, HttpBody body) {
  return request(makeOptions("PUT", std::move(url), std::move(body)));
}
asio::awaitable<HttpResponse> HttpClient::patch(std::string url, HttpBody body) {
  return request(makeOptions("PATCH", std::move(url), std::move(body)));
}

asio::awaitable<HttpResponse> HttpClient::send(std::shared_ptr<RequestState> state, int attempt) {
  auto& options = state->options;
  for (;;) {
    // Loops rather than waiting once, because a new 429 can hold the route again between release
    // and resume.
    if (rateLimits_.contains(state->routePath)) {
      co_await waitForRelease(state->routePath);
      continue;  // a new 429 may have held the route again meanwhile
    }
    if (relayModeEnabled() && !isAbsoluteUrl(options.url) && options.attachments.empty() &&
        options.fields.empty()) {
      // Relay mode takes only relative requests without form parts. Its response skips retries,
      // rate limits, sudo handling and the interceptor.
      co_return co_await relaySender_(options);
    }

    // co_await is not allowed inside a catch handler. So the exception is stored here and
    // classified below, where awaiting is possible.
    std::exception_ptr failure;
    try {
      auto response = co_await transfer(*state, attempt);
      const bool transient = std::find(std::begin(TRANSIENT_STATUSES), std::end(TRANSIENT_STATUSES),
                                       response.status) != std::end(TRANSIENT_STATUSES);
      // With retries at 2, a request can be sent three times (attempts 0, 1 and 2), each after a
      // growing backoff.
      if (transient && attempt < *options.retries) {
        co_await backoffDelay(*state);
        ++attempt;
        continue;
      }
      updateRateLimit(state->routePath, &response);
      if (sudoTokenListener_ && response.ok()) {
        if (const auto it = response.headers.find(std::string(SUDO_HEADER));
            it != response.headers.end()) {
          sudoTokenListener_(it->second);
        } else if (state->isSudoRetry) {
          sudoTokenListener_(std::nullopt);
        }
      }
      if (interceptor_) {
        // Copies the state so a replay cannot disturb this request. It drops the backoff, replaces
        // each extra header by name, and restarts at attempt 0. It captures this, so the client
        // must outlive any replay.
        Retry retry = [this, state](std::vector<std::pair<std::string, std::string>> extra) {
          auto again = std::make_shared<RequestState>(*state);
          again->backoff.reset();
          for (auto& header : extra) {
            removeHeader(again->options.headers, header.first);
            again->options.headers.push_back(std::move(header));
          }
          return send(std::move(again), 0);
        };
        if (auto intercepted = co_await interceptor_(response, std::move(retry))) {
          co_return std::move(*intercepted);
        }
      }
      if (!response.ok() && options.rejectWithError) {
        throw HttpResponseError(
            options.method, options.url, response.status,
            response.bodyKind == HttpResponse::BodyKind::Json ? response.json : nullptr,
            response.text, {response.headers.begin(), response.headers.end()});
      }
      co_return response;
    } catch (...) {
      failure = std::current_exception();
    }

    const HttpResponseError* httpError = nullptr;
    bool aborted = false;
    try {
      std::rethrow_exception(failure);
    } catch (const HttpResponseError& error) {
      httpError = &error;
    } catch (const AbortError&) {
      aborted = true;
    } catch (...) {
    }
    // `httpError` points into the exception object `failure` keeps alive.
    if (httpError && httpError->status() == 403 &&
        httpError->code() == std::string("SUDO_MODE_REQUIRED") && !state->isSudoRetry) {
      if (sudoTokenInvalidator_) sudoTokenInvalidator_();
      if (!sudoHandler_) std::rethrow_exception(failure);
      auto payload = co_await sudoHandler_(options.method, state->routePath);
      if (!payload) throw AbortError("Sudo verification cancelled");
      co_return co_await sendSudoRetry(*state, std::move(*payload));
    }
    // Any failure of a sudo retry other than an abort is reported, and the user is asked to verify
    // again.
    if (state->isSudoRetry && !aborted && sudoHandler_) {
      if (sudoFailureHandler_) sudoFailureHandler_(failure);
      auto payload = co_await sudoHandler_(options.method, state->routePath);
      if (!payload) throw AbortError("Sudo verification cancelled");
      co_return co_await sendSudoRetry(*state, std::move(*payload));
    }
    // A failure without a response still lets an expired hold on this route be released.
    updateRateLimit(state->routePath, nullptr);
    // Only network failures and timeouts are retried here. HTTP errors and aborts go straight to
    // the caller.
    if (!httpError && !aborted && *options.retries > 0 && attempt < *options.retries) {
      co_await backoffDelay(*state);
      ++attempt;
      continue;
    }
    std::rethrow_exception(failure);
  }
}

asio::awaitable<HttpResponse> HttpClient::sendSudoRetry(const RequestState& failed,
                                                        boost::json::object payload) {
  auto retry = std::make_shared<RequestState>(failed);
  retry->isSudoRetry = true;
  retry->backoff.reset();
  auto& body = retry->options.body;
  // An empty body becomes the verification payload. A JSON object body gets its keys overwritten.
  // Any other body cannot take it.
  if (std::holds_alternative<std::monostate>(body)) {
    body = boost::json::value(std::move(payload));
  } else if (auto* json = std::get_if<boost::json::value>(&body); json && json->is_object()) {
    for (auto& [key, value] : payload) json->as_object()[key] = std::move(value);
  } else {
    throw InvalidStateError("Cannot apply sudo verification to this request");
  }
  co_return co_await send(std::move(retry), 0);
}

asio::awaitable<void> HttpClient::backoffDelay(RequestState& state) {
  // Created lazily, so every retry of one request draws from the same growing sequence.
  if (!state.backoff) state.backoff.emplace(ExponentialBackoff::Options{});
  const auto delay = state.backoff->next();
  asio::cancellation_signal cancel;
  ChangeNotifier::Subscription onAbort;
  if (state.options.signal) {
    // The subscription is declared after cancel, so it is destroyed first and cannot signal a dead
    // cancellation_signal.
    onAbort =
        state.options.signal->onAbort([&cancel] { cancel.emit(asio::cancellation_type::all); });
  }
  // as_tuple keeps a cancelled sleep from throwing. The aborted check below turns it into
  // AbortError instead.
  co_await asyncSleep(
      scheduler_, delay,
      asio::bind_cancellation_slot(cancel.slot(), asio::as_tuple(asio::use_awaitable)));
  if (state.options.signal && state.options.signal->aborted()) throw abortError();
}

asio::awaitable<HttpResponse> HttpClient::transfer(RequestState& state, int attempt) {
  const auto& options = state.options;
  auto url = resolveUrl(options);
  const bool absolute = isAbsoluteUrl(options.url);

  TransportRequest request;
  request.method = options.method;
  request.maxResponseBytes = options.maxResponseBytes;
  request.headers = options.headers;
  // The auth token goes only to relative, API-bound URLs, and never when skipAuth is set.
  if (!options.skipAuth && !absolute && tokenProvider_) {
    if (const auto token = tokenProvider_()) request.headers.emplace_back("Authorization", *token);
  }
  if (options.reason) {
    request.headers.emplace_back("X-Audit-Log-Reason", encodeUriComponent(*options.reason));
  }
  if (attempt > 0) request.headers.emplace_back("X-Failed-Requests", std::to_string(attempt));

  // Attachments or fields in the options take precedence, and options.body is then ignored.
  if (!options.attachments.empty() || !options.fields.empty()) {
    const auto boundary = randomBoundary();
    setMultipartBody(request, encodeMultipart(options.attachments, options.fields, boundary));
    removeHeader(request.headers, "Content-Type");
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  } else {
    std::visit(
        [&](const auto& body) {
          using Body = std::decay_t<decltype(body)>;
          if constexpr (std::is_same_v<Body, std::monostate>) {
            return;
          } else {
            if constexpr (std::is_same_v<Body, MultipartForm>) {
              const auto boundary = randomBoundary();
              setMultipartBody(request, encodeMultipart(body.files, body.fields, boundary));
              removeHeader(request.headers, "Content-Type");
              request.headers.emplace_back("Content-Type",
                                           "multipart/form-data; boundary=" + boundary);
              return;
            } else if constexpr (std::is_same_v<Body, boost::json::value>) {
              request.body = boost::json::serialize(body);
            } else if constexpr (std::is_same_v<Body, TextBody>) {
              request.body = body.text;
            } else {
              request.body = body.bytes;
            }
            // JSON, text and bytes all get application/json unless the caller already set a
            // Content-Type.
            if (!hasHeader(request.headers, "Content-Type")) {
              request.headers.emplace_back("Content-Type", "application/json");
            }
          }
        },
        options.body);
  }
  if (sudoTokenProvider_) {
    // The proof of a recent sign-in goes to the instance's own API and nowhere else.
    if (const auto token = sudoTokenProvider_(); token && isApiOrigin(url)) {
      request.headers.emplace_back(std::string(SUDO_HEADER), *token);
    }
  }
  if (options.onRequestProgress) {
    request.onProgress = [callback = options.onRequestProgress](std::uint64_t loaded,
                                                                std::uint64_t total) {
      callback({loaded, total});
    };
  }

  // Each hop gets a fresh timeout and abort hook, so the timeout applies per redirect, not to the
  // whole chain.
  for (int hop = 0;; ++hop) {
    if (options.signal && options.signal->aborted()) throw abortError();
    request.url = url;
    CancelHook hook;
    bool timedOut = false;
    TimerHandle timer;
    if (*options.timeout > 0) {
      timer = scheduler_.schedule(*options.timeout, [&] {
        timedOut = true;
        hook.cancel();
      });
    }
    ChangeNotifier::Subscription onAbort;
    if (options.signal) onAbort = options.signal->onAbort([&hook] { hook.cancel(); });

    TransportResponse raw;
    try {
      raw = co_await transport_.send(request, hook);
    } catch (const TransportError& error) {
      if (error.kind() == TransportError::Kind::Cancelled) {
        // Both the timer and the abort signal cancel through the hook. timedOut tells the two
        // apart.
        if (timedOut) throw TimeoutError("Request timeout");
        throw abortError();
      }
      logger_.debug(options.method, routePathOf(url), "failed:", error.what());
      throw NetworkError(error.kind() == TransportError::Kind::TooLarge
                             ? "Response too large"
                             : "Network error during request");
    }

    if (isRedirect(raw.status)) {
      const auto location = std::find_if(raw.headers.begin(), raw.headers.end(), [](const auto& h) {
        return lowercase(h.first) == "location";
      });
      if (location != raw.headers.end()) {
        // A Location reply beyond MAX_REDIRECTS hops fails. A redirect status without Location is
        // returned as an ordinary response.
        if (hop >= MAX_REDIRECTS) throw NetworkError("Too many redirects");
        const auto base = boost::urls::parse_uri(url);
        const auto reference = boost::urls::parse_uri_reference(location->second);
        if (!base || !reference) throw NetworkError("Invalid redirect");
        boost::urls::url next;
        if (!boost::urls::resolve(*base, *reference, next)) {
          throw NetworkError("Invalid redirect");
        }
        const auto nextUrl = std::string(next.buffer());
        if (originOf(nextUrl) != originOf(url)) {
          // Credentials never follow a redirect to another origin.
          removeHeader(request.headers, "Authorization");
          removeHeader(request.headers, SUDO_HEADER);
        }
        // A 303, or a 301/302 answering a POST, is followed as a GET without body, pieces or
        // Content-Type. A 307 or 308 keeps the method and body.
        if (raw.status == 303 ||
            ((raw.status == 301 || raw.status == 302) && request.method == "POST")) {
          request.method = "GET";
          request.body.clear();
          request.pieces.clear();
          removeHeader(request.headers, "Content-Type");
        }
        url = nextUrl;
        continue;
      }
    }
    co_return parseResponse(std::move(raw), options.binary);
  }
}

// Not a coroutine: the operation object is built outside any co_await expression, which keeps
// its captures' lifetime simple.
asio::awaitable<void> HttpClient::waitForRelease(const std::string& routePath) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, routePath](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        // The handler is kept in a shared_ptr so the queued callback is copyable. Posting to the
        // handler's executor resumes the request after release returns.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        rateLimits_[routePath].queue.push_back(
            [shared, executor] { asio::post(executor, std::move(*shared)); });
      },
      asio::use_awaitable);
}

void HttpClient::updateRateLimit(const std::string& routePath, const HttpResponse* response) {
  const auto now = scheduler_.nowMs();
  if (response && response->status == 429) {
    // Without a usable retry_after the hold lasts 5 s. retry_after 1.5 gives 1500 ms, and a
    // negative value gives 0.
    double seconds = 5;
    std::string message;
    if (const auto* body = response->json.if_object()) {
      if (const auto* retry = body->if_contains("retry_after");
          retry && retry->is_number() && std::isfinite(retry->to_number<double>())) {
        seconds = retry->to_number<double>();
      }
      if (const auto* text = body->if_contains("message"); text && text->is_string()) {
        message = std::string(text->get_string());
      }
    }
    const auto delay = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000));
    const auto retryAfter = now + delay;
    auto& entry = rateLimits_[routePath];
    // A 429 that would end no later than a hold still pending leaves that hold and its timer as
    // they are.
    if (entry.retryAfter >= retryAfter && entry.timer.isPending()) return;
    entry.retryAfter = retryAfter;
    entry.message = std::move(message);
    entry.timer = scheduler_.schedule(delay, [this, routePath] { release(routePath); });
    logger_.debug("Rate limited on", routePath, "for", delay, "ms");
    return;
  }
  if (const auto it = rateLimits_.find(routePath);
      it != rateLimits_.end() && it->second.retryAfter <= now) {
    release(routePath);
  }
}

void HttpClient::release(const std::string& routePath) {
  const auto it = rateLimits_.find(routePath);
  if (it == rateLimits_.end()) return;
  // The queue and timer are moved out and the entry erased before anything restarts, so a new 429
  // creates a fresh entry. A start that throws is logged and does not stop the others.
  auto queue = std::move(it->second.queue);
  auto timer = std::move(it->second.timer);
  rateLimits_.erase(it);
  timer.cancel();
  for (auto& start : queue) {
    try {
      start();
    } catch (const std::exception& error) {
      logger_.warn("A held request could not start:", error);
    }
  }
}

}  // namespace nerix
