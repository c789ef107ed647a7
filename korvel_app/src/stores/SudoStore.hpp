#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/Clock.hpp"
#include "lib/HttpClient.hpp"

namespace nerix {

// The short-lived sudo token the service hands out after the user proved their identity. It is
// sent with every request to the API origin until 270000 ms after it arrived, whatever the token
// itself says, and never afterwards. It is a credential: kept in memory only, never logged.
class SudoStore {
 public:
  static constexpr std::int64_t TOKEN_LIFETIME_MS = 270000;

  explicit SudoStore(const Clock& clock) : clock_(clock) {}
  SudoStore(const SudoStore&) = delete;
  SudoStore& operator=(const SudoStore&) = delete;

  // Installs into the REST client the token provider (the token while valid), the token listener
  // (a received token is kept; with or without one, `verificationFinished` is told) and the
  // invalidator (`clearToken`). The store must outlive the client's use of them.
  void init(HttpClient& http,
            std::function<void(std::optional<std::string> token)> verificationFinished);

  void setToken(std::string token);
  void clearToken();
  bool hasValidToken() const;
  // The token while it is valid.
  std::optional<std::string> validToken() const;
  const std::optional<std::int64_t>& expiresAt() const { return expiresAt_; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  const Clock& clock_;
  std::optional<std::string> token_;
  std::optional<std::int64_t> expiresAt_;
  ChangeNotifier changes_;
};

}  // namespace nerix
