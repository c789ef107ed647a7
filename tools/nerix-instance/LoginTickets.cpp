/*
 * Holds pending sign-in tickets keyed by the hash of their text. issue prunes long-expired tickets
 * and stores a new one, find and findByHash hand out pointers into the map, and remove drops a
 * ticket by its text.
 */
#include "LoginTickets.hpp"

#include "Credentials.hpp"

namespace nerix::instance {
namespace {

// Expired tickets are kept this long so that a late client hears "expired" rather than
// "unknown"; after that they are forgotten.
constexpr auto kKeepExpired = std::chrono::hours(1);

}  // namespace

std::string LoginTickets::issue(Ticket ticket, InstanceClock::TimePoint now) {
  std::erase_if(tickets_,
                [&](const auto& entry) { return entry.second.expiresAt + kKeepExpired < now; });
  std::string text = newSessionToken();
  // The expiry is set here and overrides any value the caller put in the ticket: a ticket issued
  // at 12:00 is live until 12:10 and is pruned by the first issue after 13:10.
  ticket.expiresAt = now + kLifetime;
  tickets_.insert_or_assign(hashToken(text), std::move(ticket));
  return text;
}

LoginTickets::Ticket* LoginTickets::find(std::string_view text, Purpose purpose,
                                         InstanceClock::TimePoint now, Miss& miss) {
  // Set before any return so every null result carries a reason; a wrong purpose reads as Unknown,
  // not Expired.
  miss = Miss::Unknown;
  if (text.empty()) return nullptr;
  const auto it = tickets_.find(hashToken(text));
  if (it == tickets_.end() || it->second.purpose != purpose) return nullptr;
  if (it->second.expiresAt <= now) {
    miss = Miss::Expired;
    return nullptr;
  }
  // The pointer stays usable until this ticket is erased by remove or by a later issue's pruning.
  return &it->second;
}

LoginTickets::Ticket* LoginTickets::findByHash(const std::string& hash) {
  const auto it = tickets_.find(hash);
  return it == tickets_.end() ? nullptr : &it->second;
}

void LoginTickets::remove(std::string_view text) {
  tickets_.erase(hashToken(text));
}

}  // namespace nerix::instance
