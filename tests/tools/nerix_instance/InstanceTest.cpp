/*
 * Implements the shared helpers of the instance tests. The JSON accessors return null or an empty
 * string instead of throwing, and the lookups turn seed names into ids through the public API. The
 * control helpers post to the /_control routes of the running instance to drive its model, faults,
 * outbox, authenticator codes and clock. Each test reaches them through the InstanceTest fixture,
 * whose client is bound to that test's own instance.
 */
#include "InstanceTest.hpp"

namespace nerix::instance::test {

boost::json::value member(const boost::json::value& value, std::string_view key) {
  // Returns a copy. It is null for a non-object or a missing key, so chains such as
  // member(member(x, "d"), "user") never throw.
  if (!value.is_object()) return nullptr;
  const auto* found = value.get_object().if_contains(key);
  return found != nullptr ? *found : boost::json::value(nullptr);
}

std::string text(const boost::json::value& value, std::string_view key) {
  const auto found = member(value, key);
  // Gives "" both for a missing key and for a non-string value, so callers cannot tell those apart
  // from a real empty string.
  return found.is_string() ? std::string(found.get_string()) : std::string();
}

void expectErrorBody(const HttpResult& result, unsigned status, std::string_view code,
                     const char* fieldPath, const std::string& label) {
  EXPECT_EQ(result.status, status) << label;
  const auto body = result.json();
  EXPECT_EQ(text(body, "code"), code) << label;
  EXPECT_FALSE(text(body, "message").empty()) << label;
  // With a null fieldPath only the status, code and message are checked.
  if (fieldPath == nullptr) return;
  const auto errors = member(body, "errors");
  // This ASSERT returns from this helper only; the calling test keeps running.
  ASSERT_TRUE(errors.is_array() && !errors.as_array().empty()) << label;
  EXPECT_EQ(text(errors.as_array().front(), "path"), fieldPath) << label;
  EXPECT_FALSE(text(errors.as_array().front(), "message").empty()) << label;
}

std::string InstanceTest::guildId(const std::string& guildName) {
  return guildIdAs(kAdaToken, guildName);
}

std::string InstanceTest::channelId(const std::string& guildName, const std::string& channelName) {
  return channelIdAs(kAdaToken, guildName, channelName);
}

std::string InstanceTest::guildIdAs(const std::string& token, const std::string& guildName) {
  const auto guilds = client.get("/api/v1/users/@me/guilds", token).json();
  for (const auto& guild : guilds.as_array()) {
    if (text(guild, "name") == guildName) return text(guild, "id");
  }
  // Records a failure and returns "" rather than aborting, so the caller goes on with an empty id
  // and its later requests fail as well.
  ADD_FAILURE() << "no guild " << guildName;
  return {};
}

std::string InstanceTest::channelIdAs(const std::string& token, const std::string& guildName,
                                      const std::string& channelName) {
  // Makes two requests: the guild id is looked up first, with the same token.
  const auto channels =
      client.get("/api/v1/guilds/" + guildIdAs(token, guildName) + "/channels", token).json();
  for (const auto& channel : channels.as_array()) {
    if (text(channel, "name") == channelName) return text(channel, "id");
  }
  ADD_FAILURE() << "no channel " << channelName;
  return {};
}

std::string InstanceTest::privateChannelIdAs(const std::string& token,
                                             const std::string& nameOrRecipient) {
  const auto channels = client.get("/api/v1/users/@me/channels", token).json();
  for (const auto& channel : channels.as_array()) {
    // A channel whose name matches wins. Otherwise only type 1 channels are searched by recipient
    // username, and the first match in list order is returned.
    if (text(channel, "name") == nameOrRecipient) return text(channel, "id");
    if (member(channel, "type") != 1) continue;
    const auto recipients = member(channel, "recipients");
    for (const auto& recipient : recipients.as_array()) {
      if (text(recipient, "username") == nameOrRecipient) return text(channel, "id");
    }
  }
  ADD_FAILURE() << "no private channel " << nameOrRecipient;
  return {};
}

std::string InstanceTest::userIdOf(const std::string& token) {
  return text(client.get("/api/v1/users/@me", token).json(), "id");
}

HttpResult InstanceTest::api(const std::string& token, const std::string& method,
                             const std::string& path, const std::string& body) {
  // The token is sent as the raw Authorization value, with no scheme prefix.
  return client.request(method, "/api/v1" + path, body, {{"Authorization", token}});
}

boost::json::value InstanceTest::model(const boost::json::object& action) {
  const auto result = client.request("POST", "/_control/model", boost::json::serialize(action));
  // Both 200 and 204 count as success, and the body is parsed in either case.
  EXPECT_TRUE(result.status == 200u || result.status == 204u)
      << boost::json::serialize(action) << " -> " << result.status << ' ' << result.body;
  return result.json();
}

void InstanceTest::addFaults(const std::string& json) {
  const auto result = client.request("POST", "/_control/faults", json);
  ASSERT_EQ(result.status, 200u) << result.body;
}

std::string InstanceTest::lastSent(std::string_view kind) {
  const auto messages = member(client.get("/_control/outbox").json(), "messages");
  std::string secret;
  for (const auto& message : messages.as_array()) {
    // Keeps overwriting with the last matching entry, so the result is the final match in list
    // order. SMS entries hold their secret in "code", and all other kinds in "token".
    if (text(message, "kind") != kind) continue;
    secret = kind == "sms" ? text(message, "code") : text(message, "token");
  }
  return secret;
}

std::size_t InstanceTest::sentCount(std::string_view kind) {
  const auto messages = member(client.get("/_control/outbox").json(), "messages");
  std::size_t count = 0;
  for (const auto& message : messages.as_array()) {
    count += text(message, "kind") == kind ? 1 : 0;
  }
  return count;
}

std::string InstanceTest::totpCode(const std::string& email) {
  return text(client.get("/_control/totp?email=" + email).json(), "code");
}

void InstanceTest::advanceClock(std::chrono::milliseconds by) {
  // The body is built by hand as {"advance_ms": N} in whole milliseconds; for example, 30s becomes
  // 30000.
  const auto result = client.request("POST", "/_control/clock",
                                     R"({"advance_ms":)" + std::to_string(by.count()) + "}");
  ASSERT_EQ(result.status, 200u) << result.body;
}

}  // namespace nerix::instance::test
