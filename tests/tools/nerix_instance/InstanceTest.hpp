#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "TestHttpClient.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix::instance::test {

using testing::InstanceProcess;

// Session tokens of the seeded accounts (the seed stores only their SHA-256).
inline const std::string kAdaToken = "nerix-dev-session-ada";
inline const std::string kAlanToken = "nerix-dev-session-alan";
inline const std::string kMfaToken = "nerix-dev-session-mfa";  // the account with MFA

// A fresh instance from the default seed and a client connected to it, per test.
class InstanceTest : public ::testing::Test {
 protected:
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(instance.port()); }

  // The id of a channel of the seed, looked up through the API as Ada.
  std::string channelId(const std::string& guildName, const std::string& channelName);
  std::string guildId(const std::string& guildName);

  // Adds faults through the control route; fails the test when the instance refuses them.
  void addFaults(const std::string& json);

 public:
  // The secret ("token" or "code") of the newest outbox message of this kind, "" when none.
  std::string lastSent(std::string_view kind);
  // How many outbox messages of this kind were sent.
  std::size_t sentCount(std::string_view kind);
  // The current authenticator code of the account with this e-mail.
  std::string totpCode(const std::string& email);
  // Moves the instance's clock forward.
  void advanceClock(std::chrono::milliseconds by);

 protected:

  InstanceProcess instance;
  TestHttpClient client{instance.port()};
};

// The member of a JSON object, or null.
boost::json::value member(const boost::json::value& value, std::string_view key);
std::string text(const boost::json::value& value, std::string_view key);

// Checks that a result is the service's error body with this status and code and, when
// `fieldPath` is given, a first field error on that path. `label` names the case in failures.
void expectErrorBody(const HttpResult& result, unsigned status, std::string_view code,
                     const char* fieldPath, const std::string& label);

}  // namespace nerix::instance::test
