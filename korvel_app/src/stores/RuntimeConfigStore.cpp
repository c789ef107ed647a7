/*
 * Owns the current `RuntimeConfig` and pushes its API base URL, instance domain and relay
 * directory into the HTTP client on every change, through a subscription made in the constructor.
 * `restore` registers the fields with persistence once. `initialize` restores, then fetches the
 * discovery document from the saved or bootstrap endpoint and settles the start-up state once,
 * success or failure. Coroutines wait for that state through `waitForInit`. `connectToEndpoint`
 * numbers its calls so only the latest one applies its result, and the remaining methods derive
 * hosts and URLs from the endpoints.
 */
#include "stores/RuntimeConfigStore.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "lib/StorageKeys.hpp"
#include "stores/EndpointDiscovery.hpp"

namespace nerix {
namespace {

namespace asio = boost::asio;

// A URL that fails to parse or has no authority (such as one without a scheme) gives an empty
// host.
std::string hostOf(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  return parsed && parsed->has_authority() ? std::string(parsed->host_address()) : std::string();
}

std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

RuntimeConfigStore::RuntimeConfigStore(HttpClient& http, StorePersistence& persistence,
                                       Options options, Logger logger)
    : http_(http),
      persistence_(persistence),
      options_(std::move(options)),
      logger_(std::move(logger)) {
  // The relay directory from the options is set before the first propagate, so the HTTP client
  // gets it at construction.
  config_.relayDirectoryUrl = options_.relayDirectoryUrl;
  // `propagate` is also called directly so the client is set up even before any change is
  // notified.
  propagation_ = changes_.subscribe([this] { propagate(); });
  propagate();
}

RuntimeConfigStore::~RuntimeConfigStore() {
  // The persisted properties capture `this`, so they are unregistered before the store goes away.
  persistence_.unregisterStore(StorageKeys::RUNTIME_CONFIG);
}

void RuntimeConfigStore::propagate() {
  // With no API endpoint yet, the client's base URL is left as it is; the relay directory is
  // always pushed.
  if (!config_.apiEndpoint.empty()) {
    http_.setBaseUrl(config_.apiEndpoint, static_cast<int>(config_.apiCodeVersion));
    const auto host = hostOf(config_.apiEndpoint);
    http_.setTargetInstanceDomain(host.empty() ? std::nullopt : std::optional(host));
  }
  http_.setRelayDirectoryUrl(config_.relayDirectoryUrl);
}

void RuntimeConfigStore::set(RuntimeConfig config) {
  config_ = std::move(config);
  changes_.notifyChanged();
}

void RuntimeConfigStore::restore() {
  // Registration happens once; a second call returns at once and does not propagate again.
  if (persistence_.isRegistered(StorageKeys::RUNTIME_CONFIG)) return;
  std::vector<PersistedProperty> properties;
  for (const auto& name : RuntimeConfig::fieldNames()) {
    // Each property captures the name by value and reads and writes through `fieldToJson` and
    // `setFieldFromJson`.
    properties.push_back(
        {name, [this, name] { return config_.fieldToJson(name); },
         [this, name](const boost::json::value& saved) { config_.setFieldFromJson(name, saved); }});
  }
  persistence_.registerStore(std::string(StorageKeys::RUNTIME_CONFIG), changes_,
                             std::move(properties));
  propagate();
}

asio::awaitable<void> RuntimeConfigStore::initialize() {
  restore();
  // A saved endpoint is preferred over the bootstrap one.
  const auto endpoint =
      config_.apiEndpoint.empty() ? options_.bootstrapApiEndpoint : config_.apiEndpoint;
  std::exception_ptr failure;
  try {
    co_await connectToEndpoint(endpoint);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed discovery is not rethrown from here; it is logged, stored and handed to every waiter.
  if (failure) {
    logger_.debug("First discovery failed:", failure);
    settle(State::Error, failure);
  } else {
    settle(State::Ready, nullptr);
  }
}

void RuntimeConfigStore::settle(State state, std::exception_ptr error) {
  // Only the first settle counts; later calls, from another `initialize` for example, change
  // nothing.
  if (state_ != State::Initializing) return;
  state_ = state;
  initError_ = error;
  // The list is moved out before waiters run, and `state_` has already changed, so a `waitForInit`
  // made from inside a waiter completes directly instead of joining a list being walked.
  auto waiters = std::move(initWaiters_);
  for (auto& waiter : waiters) waiter(error);
  changes_.notifyChanged();
}

// Not a coroutine: the waiter is registered by a plain operation, and its exception (the
// initialisation error) is rethrown by the awaiting coroutine.
asio::awaitable<void> RuntimeConfigStore::waitForInit() {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [this](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Completion is posted to the handler's own executor, so a waiting coroutine resumes there
        // later rather than inside the loop in `settle`.
        auto complete = [shared, executor](std::exception_ptr result) {
          asio::post(executor, [shared, result] { (*shared)(result); });
        };
        if (state_ == State::Initializing) {
          initWaiters_.push_back(std::move(complete));
        } else {
          // After settling, the call completes with the stored error, which is null once the state
          // is Ready.
          complete(initError_);
        }
      },
      asio::use_awaitable);
}

asio::awaitable<void> RuntimeConfigStore::connectToEndpoint(std::string endpoint) {
  // The number is taken before any await and compared after it; a newer call raises
  // `connectSequence_` and makes this one return quietly.
  const auto sequence = ++connectSequence_;
  const auto normalized = EndpointDiscovery::normalizeEndpoint(endpoint, options_.clientOrigin);
  const auto url = EndpointDiscovery::discoveryUrl(normalized);

  HttpRequestOptions request;
  request.url = url;
  request.skipAuth = true;
  // Error statuses are checked below through `response.ok()`.
  request.rejectWithError = false;
  request.maxResponseBytes = options_.maxDocumentBytes;
  HttpResponse response;
  try {
    response = co_await http_.request(std::move(request));
  } catch (const NerixError& error) {
    // A superseded call swallows even a transport failure.
    if (sequence != connectSequence_) co_return;
    throw ConfigurationError("Failed to reach " + url + " (" + error.what() + ")");
  }
  if (sequence != connectSequence_) co_return;  // a later call took over
  if (!response.ok()) {
    throw ConfigurationError("Failed to reach " + url + " (" + std::to_string(response.status) +
                             ")");
  }
  if (response.bodyKind != HttpResponse::BodyKind::Json) {
    throw ConfigurationError("Failed to reach " + url + " (the answer is not a JSON document)");
  }
  set(RuntimeConfig::fromDiscoveryDocument(response.json, config_));
  logger_.debug("Connected to", EndpointDiscovery::instanceLabel(config_.apiEndpoint));
}

void RuntimeConfigStore::applySnapshot(RuntimeConfig snapshot) {
  // The defaults hash is dropped from a snapshot before it becomes current.
  snapshot.currentDefaultsHash.reset();
  set(std::move(snapshot));
}

std::string RuntimeConfigStore::webAppBaseUrl() const {
  if (!config_.webAppEndpoint.empty()) return withoutTrailingSlash(config_.webAppEndpoint);
  const auto& api = config_.apiEndpoint;
  const auto parsed = boost::urls::parse_uri(api);
  if (!parsed || !parsed->has_authority()) {
    // Without a parsable authority only a literal "/api" suffix is removed.
    return api.ends_with("/api") ? api.substr(0, api.size() - 4) : api;
  }
  std::string path(parsed->encoded_path());
  if (path.ends_with("/api")) path.resize(path.size() - 4);
  return withoutTrailingSlash(std::string(parsed->scheme()) + "://" +
                              std::string(parsed->encoded_authority()) + path);
}

std::string RuntimeConfigStore::localInstanceDomain() const {
  const auto host = hostOf(config_.apiEndpoint);
  // Without a usable host the domain falls back to "localhost".
  return host.empty() ? "localhost" : host;
}

std::string RuntimeConfigStore::marketingHost() const {
  return hostOf(config_.marketingEndpoint);
}

std::string RuntimeConfigStore::inviteHost() const {
  return hostOf(config_.inviteEndpoint);
}

std::string RuntimeConfigStore::inviteUrlBase() const {
  const auto parsed = boost::urls::parse_uri(config_.inviteEndpoint);
  if (!parsed || !parsed->has_authority()) return {};
  std::string base(parsed->host_address());
  const auto path = withoutTrailingSlash(std::string(parsed->encoded_path()));
  if (!path.empty() && path != "/") base += path;
  return base;
}

bool RuntimeConfigStore::isSelfHosted(std::optional<bool> developerOverride) const {
  // Only an override of true decides; false or none falls through to the instance's flag, and a
  // missing or non-boolean flag counts as false.
  if (developerOverride.value_or(false)) return true;
  const auto* selfHosted = config_.features.if_contains("self_hosted");
  return selfHosted && selfHosted->is_bool() && selfHosted->get_bool();
}

}  // namespace nerix
