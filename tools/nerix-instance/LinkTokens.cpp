/*
 * Stores e-mailed links under the hash of a fresh token and hands each back at most once: issue
 * prunes and inserts, and take finds an entry by hash and erases it.
 */
#include "LinkTokens.hpp"

#include "Credentials.hpp"

namespace nerix::instance {

std::string LinkTokens::issue(Link link) {
  const auto expiresAt = link.expiresAt;
  // Pruning compares with the new link's expiry, not a clock: an entry goes once it expired more
  // than kLifetime before that expiry.
  std::erase_if(links_, [&](const auto& entry) {
    return entry.second.expiresAt + kLifetime < expiresAt;  // long dead
  });
  std::string token = newSessionToken();
  links_.insert_or_assign(hashToken(token), std::move(link));
  return token;
}

std::optional<LinkTokens::Link> LinkTokens::take(std::string_view token, Kind kind,
                                                 InstanceClock::TimePoint now) {
  if (token.empty()) return std::nullopt;
  const auto it = links_.find(hashToken(token));
  if (it == links_.end() || it->second.kind != kind) return std::nullopt;
  Link link = std::move(it->second);
  // The entry is erased before the expiry check, so an expired token is used up too; a wrong kind
  // returns before this and leaves the entry in place.
  links_.erase(it);
  if (link.expiresAt <= now) return std::nullopt;
  return link;
}

}  // namespace nerix::instance
