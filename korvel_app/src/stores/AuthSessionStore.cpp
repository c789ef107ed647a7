/*
 * Applies gateway and request events to the store's state, and each handler notifies subscribers
 * once after updating its fields. Fetch status moves from Idle to Pending and then to Success or
 * Error. An error keeps the previously loaded sessions. Ending sessions tracks only an error flag;
 * a success removes the ended sessions locally instead of reloading the list.
 */
#include "stores/AuthSessionStore.hpp"

#include <algorithm>

namespace nerix {

std::string_view AuthSessionStore::toString(FetchStatus status) {
  switch (status) {
    case FetchStatus::Idle:
      return "idle";
    case FetchStatus::Pending:
      return "pending";
    case FetchStatus::Success:
      return "success";
    case FetchStatus::Error:
      return "error";
  }
  // Reached only for a value outside the four enumerators, such as a cast integer.
  return "idle";
}

void AuthSessionStore::handleConnectionOpen(std::optional<std::string> authSessionIdHash) {
  authSessionIdHash_ = std::move(authSessionIdHash);
  changes_.notifyChanged();
}

void AuthSessionStore::handleAuthSessionChange(std::optional<std::string> authSessionIdHash) {
  authSessionIdHash_ = std::move(authSessionIdHash);
  changes_.notifyChanged();
}

void AuthSessionStore::fetchPending() {
  fetchStatus_ = FetchStatus::Pending;
  changes_.notifyChanged();
}

void AuthSessionStore::fetchSuccess(std::vector<AuthSession> sessions) {
  sessions_ = std::move(sessions);
  fetchStatus_ = FetchStatus::Success;
  changes_.notifyChanged();
}

void AuthSessionStore::fetchError() {
  // `sessions_` is left as it was, so the last successful list stays visible.
  fetchStatus_ = FetchStatus::Error;
  changes_.notifyChanged();
}

void AuthSessionStore::logoutPending() {
  // A new attempt clears the previous attempt's error.
  deleteError_ = false;
  changes_.notifyChanged();
}

void AuthSessionStore::logoutSuccess(const std::vector<std::string>& idHashes) {
  // Each session whose `idHash` appears in `idHashes` is erased; hashes that match no session are
  // ignored.
  std::erase_if(sessions_, [&](const AuthSession& session) {
    return std::find(idHashes.begin(), idHashes.end(), session.idHash) != idHashes.end();
  });
  deleteError_ = false;
  changes_.notifyChanged();
}

void AuthSessionStore::logoutError() {
  deleteError_ = true;
  changes_.notifyChanged();
}

}  // namespace nerix
