#pragma once

#include <string_view>
#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "LinkTokens.hpp"
#include "LoginTickets.hpp"
#include "Outbox.hpp"

namespace nerix::instance {

// Signing in: password, second factor (authenticator, SMS, security key), passkeys and the
// authorisation of a new IP address by e-mailed link.
class AuthRoutes {
 public:
  AuthRoutes(InstanceModel& model, Outbox& outbox, LinkTokens& links);

  void addTo(std::vector<ApiRoute>& routes);

  // What a right password leads to: a session (`token`, `user_id`), a second-factor ticket, or,
  // with `checkIp`, a 403 asking for IP authorisation.
  [[nodiscard]] ApiResponse passwordAccepted(const User& user, const ApiRequest& request,
                                             bool checkIp);

  // Resends are refused this soon after the last e-mail.
  static constexpr auto kResendCooldown = std::chrono::seconds(30);
  // Wrong second-factor codes a ticket survives.
  static constexpr int kMaxCodeFailures = 10;

 private:
  ApiResponse login(const ApiCall& call);
  ApiResponse mfaTotp(const ApiCall& call);
  ApiResponse mfaSmsSend(const ApiCall& call);
  ApiResponse mfaSms(const ApiCall& call);
  ApiResponse mfaWebauthnOptions(const ApiCall& call);
  ApiResponse mfaWebauthn(const ApiCall& call);
  ApiResponse passkeyOptions(const ApiCall& call);
  ApiResponse passkeyAuthenticate(const ApiCall& call);
  ApiResponse ipAuthorizationPoll(const ApiCall& call);
  ApiResponse ipAuthorizationResend(const ApiCall& call);
  ApiResponse authorizeIp(const ApiCall& call);

  // The live ticket, or a 400 thrown naming why there is none.
  LoginTickets::Ticket& ticket(std::string_view text, LoginTickets::Purpose purpose);
  // Ends a second-factor sign-in: a session for the ticket's user.
  ApiResponse completeMfa(std::string_view ticketText, const LoginTickets::Ticket& ticket);
  // Counts a wrong code against the ticket and throws the field error.
  [[noreturn]] void wrongCode(std::string_view ticketText, LoginTickets::Ticket& ticket);
  void mailIpAuthorization(const User& user, const std::string& ticketText,
                           const LoginTickets::Ticket& ticket);

  InstanceModel& model_;
  Outbox& outbox_;
  LinkTokens& links_;
  LoginTickets tickets_;
};

// The options a security key or passkey needs to sign a fresh random challenge.
[[nodiscard]] boost::json::object webauthnOptions();

}  // namespace nerix::instance
