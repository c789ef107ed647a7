/*
 * Keeps the sudo token in memory and hands it to the REST client through the provider, listener
 * and invalidator hooks, but only until its fixed lifetime runs out.
 */
#include "stores/SudoStore.hpp"

namespace nerix {

void SudoStore::init(HttpClient& http,
                     std::function<void(std::optional<std::string> token)> verificationFinished) {
  http.setSudoTokenProvider([this] { return validToken(); });
  http.setSudoTokenListener(
      [this, finished = std::move(verificationFinished)](std::optional<std::string> token) {
        // An empty or missing token is not kept, but the finished callback is told either way.
        if (token && !token->empty()) setToken(*token);
        if (finished) finished(std::move(token));
      });
  http.setSudoTokenInvalidator([this] { clearToken(); });
}

void SudoStore::setToken(std::string token) {
  token_ = std::move(token);
  // Expiry comes from the local clock, not the token: a token set at 1000 ms expires at 271000 ms.
  expiresAt_ = clock_.nowMs() + TOKEN_LIFETIME_MS;
  changes_.notifyChanged();
}

void SudoStore::clearToken() {
  // Nothing to clear means no notification.
  if (!token_ && !expiresAt_) return;
  token_.reset();
  expiresAt_.reset();
  changes_.notifyChanged();
}

bool SudoStore::hasValidToken() const {
  // The comparison is strict, so at exactly expiresAt_ the token is already invalid.
  return token_ && expiresAt_ && clock_.nowMs() < *expiresAt_;
}

std::optional<std::string> SudoStore::validToken() const {
  if (!hasValidToken()) return std::nullopt;
  return token_;
}

}  // namespace nerix
