/*
 * Keeps sudo grants in a map keyed by the hash of each token, issuing random tokens bound to one
 * session and checking presented tokens against that session and the clock.
 */
#include "SudoTokens.hpp"

#include "Credentials.hpp"

namespace nerix::instance {

std::string SudoTokens::issue(const AuthSession& session, InstanceClock::TimePoint now) {
  // Expired grants are pruned only here, on issue; valid still checks expiry itself, so a stale
  // grant left in the map is never accepted.
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.expiresAt <= now; });
  std::string token = newSessionToken();
  grants_.insert_or_assign(hashToken(token), Grant{session.idHash, now + kLifetime});
  return token;
}

bool SudoTokens::valid(std::string_view token, const AuthSession& session,
                       InstanceClock::TimePoint now) const {
  if (token.empty()) return false;
  const auto it = grants_.find(hashToken(token));
  return it != grants_.end() && it->second.sessionIdHash == session.idHash &&
         now < it->second.expiresAt;
}

}  // namespace nerix::instance
