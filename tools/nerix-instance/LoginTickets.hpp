#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "InstanceClock.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Half-finished sign-ins: a password was right but a second factor or an IP authorisation is
// still missing. A ticket is random text handed to the client; only its SHA-256 is kept.
class LoginTickets {
 public:
  enum class Purpose { Mfa, IpAuthorization };
  enum class Miss { Unknown, Expired };
  static constexpr auto kLifetime = std::chrono::minutes(10);

  struct Ticket {
    Purpose purpose = Purpose::Mfa;
    Snowflake userId = 0;
    std::optional<ClientInfo> clientInfo;  // of the sign-in request, for the session it opens
    InstanceClock::TimePoint expiresAt{};
    // Second factor by SMS: the SHA-256 of the last code sent.
    std::optional<std::string> smsCodeHash;
    int failures = 0;  // wrong codes so far
    // IP authorisation: when the last e-mail went out, and the session opened on approval
    // (kept until the client's poll has picked it up once).
    InstanceClock::TimePoint lastMailAt{};
    std::optional<std::string> approvedToken;
  };

  // Stores a ticket expiring kLifetime after `now` and returns its text.
  [[nodiscard]] std::string issue(Ticket ticket, InstanceClock::TimePoint now);
  // The live ticket with this text and purpose; otherwise why there is none.
  [[nodiscard]] Ticket* find(std::string_view text, Purpose purpose, InstanceClock::TimePoint now,
                             Miss& miss);
  // The ticket whose hash is `hash`, expired or not (for links that name a ticket).
  [[nodiscard]] Ticket* findByHash(const std::string& hash);
  void remove(std::string_view text);

 private:
  std::unordered_map<std::string, Ticket> tickets_;  // by SHA-256 of the ticket
};

}  // namespace nerix::instance
