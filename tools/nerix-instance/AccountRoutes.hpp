#pragma once

#include <map>
#include <string>
#include <vector>

#include "ApiRoute.hpp"
#include "AuthRoutes.hpp"
#include "InstanceModel.hpp"
#include "LinkTokens.hpp"
#include "Outbox.hpp"

namespace nerix::instance {

// Accounts outside of signing in: registration, username suggestions, and the e-mailed links for
// a password reset, e-mail verification and reverting an e-mail change.
class AccountRoutes {
 public:
  static constexpr std::size_t kMinPasswordLength = 8;
  static constexpr int kMinAge = 13;
  // Verification e-mails are not resent sooner than this after the last one.
  static constexpr auto kResendCooldown = std::chrono::seconds(30);

  AccountRoutes(InstanceModel& model, Outbox& outbox, LinkTokens& links, AuthRoutes& auth);

  void addTo(std::vector<ApiRoute>& routes);

  // Puts an e-mail-revert link for the account into the outbox (the control surface's stand-in
  // for an e-mail change); false when no account has that address.
  bool mailEmailRevert(std::string_view email);

 private:
  ApiResponse registerAccount(const ApiCall& call);
  ApiResponse usernameSuggestions(const ApiCall& call);
  ApiResponse forgotPassword(const ApiCall& call);
  ApiResponse resetPassword(const ApiCall& call);
  ApiResponse verifyEmail(const ApiCall& call);
  ApiResponse resendVerification(const ApiCall& call);
  ApiResponse emailRevert(const ApiCall& call);

  void mailVerification(const User& user);
  // Usernames built from `seed` that nobody has taken yet.
  [[nodiscard]] std::vector<std::string> freeUsernames(std::string_view seed,
                                                       std::size_t count) const;

  InstanceModel& model_;
  Outbox& outbox_;
  LinkTokens& links_;
  AuthRoutes& auth_;
  std::map<Snowflake, InstanceClock::TimePoint> lastVerificationMail_;
};

}  // namespace nerix::instance
