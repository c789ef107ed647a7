#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "Outbox.hpp"
#include "SudoTokens.hpp"

namespace nerix::instance {

// Routes that need the caller to prove again who they are ("sudo mode"), and the routes that
// help them do it: the methods they have, an SMS code, security-key options.
class SudoRoutes {
 public:
  static constexpr std::string_view kSudoHeader = "x-korvel-sudo-mode-jwt";
  static constexpr auto kSmsCodeLifetime = std::chrono::minutes(10);

  SudoRoutes(InstanceModel& model, Outbox& outbox);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse mfaMethods(const ApiCall& call);
  ApiResponse smsSend(const ApiCall& call);
  ApiResponse webauthnOptions(const ApiCall& call);
  ApiResponse backupCodes(const ApiCall& call);

  // Lets a sensitive request through: with a valid sudo token header nothing more is needed
  // (nothing returned); otherwise the body's verification must hold and a new sudo token is
  // returned for the answer's header. Throws 403 SUDO_MODE_REQUIRED without either, 400 for a
  // wrong proof.
  std::optional<std::string> requireSudo(const ApiCall& call, const boost::json::object& body);
  const AuthSession& callerSession(const ApiCall& call) const;

  struct SmsCode {
    std::string hash;
    InstanceClock::TimePoint expiresAt{};
  };

  InstanceModel& model_;
  Outbox& outbox_;
  SudoTokens tokens_;
  std::unordered_map<std::string, SmsCode> smsCodes_;  // by session id hash
};

}  // namespace nerix::instance
