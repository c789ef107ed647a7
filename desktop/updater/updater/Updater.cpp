/*
 * Checks for updates and downloads packages over HTTP, each request going through fetch. fetch
 * runs one request on its own io_context with a timeout and turns transport failures into
 * UpdateError (Network). check tries the endpoints in order and compares the manifest version with
 * the running one. download fetches the package with progress events and checks its minisign
 * signature against the configured key before returning the bytes.
 */
#include "updater/Updater.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <exception>

#include "updater/MinisignSignature.hpp"
#include "updater/UpdateEndpoint.hpp"
#include "updater/UpdateError.hpp"

namespace nerix::updater {
namespace {

namespace asio = boost::asio;

asio::awaitable<TransportResponse> sendOnce(HttpTransport& transport, TransportRequest request,
                                            CancelHook& hook) {
  co_return co_await transport.send(std::move(request), hook);
}

}  // namespace

Updater::Updater(UpdaterSettings settings, Options options)
    : settings_(std::move(settings)), options_(std::move(options)) {}

MinisignPublicKey Updater::publicKey() const {
  return MinisignPublicKey::parse(settings_.publicKey);
}

TransportResponse Updater::fetch(TransportRequest request, std::int64_t timeoutMs) const {
  asio::io_context context;
  HttpTransport::Options transportOptions;
  transportOptions.extraCertificateAuthority = options_.extraCertificateAuthority;
  HttpTransport transport(context, transportOptions);
  CancelHook hook;
  asio::steady_timer timer(context, std::chrono::milliseconds(timeoutMs));
  bool timedOut = false;
  // When the timer is cancelled it reports an error and does nothing. When it expires it cancels
  // the request through the hook and records the timeout for the error message.
  timer.async_wait([&](const boost::system::error_code& error) {
    if (error) return;
    timedOut = true;
    hook.cancel();
  });
  const auto url = request.url;
  std::exception_ptr failure;
  std::optional<TransportResponse> response;
  asio::co_spawn(context, sendOnce(transport, std::move(request), hook),
                 [&](std::exception_ptr error, TransportResponse result) {
                   // Cancelling the timer when the request ends removes the last pending work, so
                   // run() returns without waiting for the timeout.
                   timer.cancel();
                   failure = error;
                   if (!error) response = std::move(result);
                 });
  context.run();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const TransportError& error) {
      // Checked first because a timeout shows up as the TransportError of the cancelled request.
      // Exceptions other than TransportError pass out unchanged.
      if (timedOut) throw UpdateError(UpdateError::Kind::Network, "Timed out fetching " + url);
      if (error.kind() == TransportError::Kind::TooLarge) {
        throw UpdateError(UpdateError::Kind::Network, "The answer of " + url + " is too large");
      }
      throw UpdateError(UpdateError::Kind::Network,
                        "Could not fetch " + url + ": " + std::string(error.what()));
    }
  }
  return std::move(*response);
}

std::optional<Update> Updater::check() const {
  // The parsed key is thrown away; the call is made only so that a key that cannot be used stops
  // the check.
  publicKey();  // an updater without a usable key offers nothing it could never install
  const auto current = SemanticVersion::parse(settings_.currentVersion);
  if (!current) {
    throw UpdateError(UpdateError::Kind::Settings,
                      "The current version is not a semantic version: " + settings_.currentVersion);
  }
  if (settings_.endpoints.empty()) {
    throw UpdateError(UpdateError::Kind::Settings, "No update endpoint is configured");
  }
  // Only UpdateError moves on to the next endpoint; any other exception ends the check at once.
  std::exception_ptr lastFailure;
  for (const auto& endpoint : settings_.endpoints) {
    try {
      TransportRequest request;
      request.method = "GET";
      request.url = fillEndpoint(endpoint, settings_);
      request.headers = {{"Accept", "application/json"}};
      // Manifests are limited to 1 MiB (1 << 20 bytes).
      request.maxResponseBytes = 1 << 20;
      const auto response = fetch(std::move(request), options_.checkTimeoutMs);
      // 204 is handled before the 2xx test: it means no update, and no later endpoint is asked.
      if (response.status == 204) return std::nullopt;
      if (response.status < 200 || response.status > 299) {
        throw UpdateError(UpdateError::Kind::Status, "The update endpoint answered with status " +
                                                         std::to_string(response.status));
      }
      auto manifest = ReleaseManifest::parse(response.body, settings_);
      // An equal or older version also gives nullopt without asking further endpoints, so the
      // first endpoint that answers decides.
      if (manifest.semanticVersion > *current) {
        return Update{settings_.currentVersion, std::move(manifest)};
      }
      return std::nullopt;
    } catch (const UpdateError&) {
      lastFailure = std::current_exception();
    }
  }
  // Not null here, because endpoints is not empty and each pass either returned or stored its
  // failure.
  std::rethrow_exception(lastFailure);
}

std::string Updater::download(const Update& update,
                              const std::function<void(const DownloadEvent&)>& onEvent) const {
  const auto key = publicKey();
  // A signature that cannot even be read is refused before any byte is fetched.
  const auto signature = MinisignSignature::parse(update.manifest.signature);

  TransportRequest request;
  request.method = "GET";
  request.url = update.manifest.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.maxResponseBytes = options_.maxPackageBytes;
  bool started = false;
  // A non-2xx answer sends no events, and `started` stops its chunks from reporting progress. The
  // status check after fetch then throws.
  request.onResponseStart = [&](int status, std::optional<std::uint64_t> contentLength) {
    if (status < 200 || status > 299) return;
    started = true;
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Started;
    event.contentLength = contentLength;
    if (onEvent) onEvent(event);
  };
  request.onResponseChunk = [&](std::uint64_t chunkLength) {
    if (!started) return;
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::Progress;
    event.chunkLength = chunkLength;
    if (onEvent) onEvent(event);
  };
  auto response = fetch(std::move(request), options_.downloadTimeoutMs);
  if (response.status < 200 || response.status > 299) {
    throw UpdateError(
        UpdateError::Kind::Status,
        "The update package could not be fetched: status " + std::to_string(response.status));
  }
  // The signature is checked before the Finished event, so Finished is sent only for bytes whose
  // signature holds.
  signature.verify(key, response.body);
  if (onEvent) {
    DownloadEvent finished;
    finished.kind = DownloadEvent::Kind::Finished;
    onEvent(finished);
  }
  return std::move(response.body);
}

void Updater::verify(const Update& update, std::string_view bytes) const {
  // The signature and key are parsed again on each call, so stored bytes are checked against the
  // update's current signature.
  MinisignSignature::parse(update.manifest.signature).verify(publicKey(), bytes);
}

}  // namespace nerix::updater
