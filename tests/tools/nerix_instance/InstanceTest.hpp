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
inline const std::string kGraceToken = "nerix-dev-session-grace";
inline const std::string kLinusToken = "nerix-dev-session-linus";
inline const std::string kRadiaToken = "nerix-dev-session-radia";
inline const std::string kKenToken = "nerix-dev-session-ken";
inline const std::string kFrancesToken = "nerix-dev-session-frances";

// A fresh instance from the default seed and a client connected to it, per test.
class InstanceTest : public ::testing::Test {
 protected:
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(instance.port()); }

  // The id of a channel of the seed, looked up through the API as Ada.
  std::string channelId(const std::string& guildName, const std::string& channelName);
  std::string guildId(const std::string& guildName);
  // The same, looked up as the user of `token` (for guilds Ada is not in).
  std::string guildIdAs(const std::string& token, const std::string& guildName);
  std::string channelIdAs(const std::string& token, const std::string& guildName,
                          const std::string& channelName);
  // A private channel of the user of `token`, by name, or a DM by its other recipient's username.
  std::string privateChannelIdAs(const std::string& token, const std::string& nameOrRecipient);
  // The id of the user of `token`.
  std::string userIdOf(const std::string& token);
  // A REST call below /api/v1 as the user of `token`, with a JSON body when one is given.
  HttpResult api(const std::string& token, const std::string& method, const std::string& path,
                 const std::string& body = {});
  // Runs one /_control/model action; fails the test unless it answers 2xx. Returns the body.
  boost::json::value model(const boost::json::object& action);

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
