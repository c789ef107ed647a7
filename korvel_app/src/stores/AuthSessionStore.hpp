#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "stores/AuthSession.hpp"

namespace nerix {

// The user's active sessions on all devices, with the state of loading them and of ending some.
// Requests are made by `AuthSessionActionCreators`.
class AuthSessionStore {
 public:
  enum class FetchStatus { Idle, Pending, Success, Error };

  // "idle", "pending", "success", "error".
  static std::string_view toString(FetchStatus status);

  // The gateway's READY names this device's session.
  void handleConnectionOpen(std::optional<std::string> authSessionIdHash);
  void handleAuthSessionChange(std::optional<std::string> authSessionIdHash);
  void fetchPending();
  void fetchSuccess(std::vector<AuthSession> sessions);
  void fetchError();
  void logoutPending();
  // The sessions with these hashes are gone.
  void logoutSuccess(const std::vector<std::string>& idHashes);
  void logoutError();

  const std::optional<std::string>& authSessionIdHash() const { return authSessionIdHash_; }
  const std::vector<AuthSession>& sessions() const { return sessions_; }
  FetchStatus fetchStatus() const { return fetchStatus_; }
  bool isDeleteError() const { return deleteError_; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  std::optional<std::string> authSessionIdHash_;
  std::vector<AuthSession> sessions_;
  FetchStatus fetchStatus_ = FetchStatus::Idle;
  bool deleteError_ = false;
  ChangeNotifier changes_;
};

}  // namespace nerix
