#include "InstanceTest.hpp"

namespace nerix::instance::test {

boost::json::value member(const boost::json::value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto* found = value.get_object().if_contains(key);
  return found != nullptr ? *found : boost::json::value(nullptr);
}

std::string text(const boost::json::value& value, std::string_view key) {
  const auto found = member(value, key);
  return found.is_string() ? std::string(found.get_string()) : std::string();
}

void expectErrorBody(const HttpResult& result, unsigned status, std::string_view code,
                     const char* fieldPath, const std::string& label) {
  EXPECT_EQ(result.status, status) << label;
  const auto body = result.json();
  EXPECT_EQ(text(body, "code"), code) << label;
  EXPECT_FALSE(text(body, "message").empty()) << label;
  if (fieldPath == nullptr) return;
  const auto errors = member(body, "errors");
  ASSERT_TRUE(errors.is_array() && !errors.as_array().empty()) << label;
  EXPECT_EQ(text(errors.as_array().front(), "path"), fieldPath) << label;
  EXPECT_FALSE(text(errors.as_array().front(), "message").empty()) << label;
}

std::string InstanceTest::guildId(const std::string& guildName) {
  const auto guilds = client.get("/api/v1/users/@me/guilds", kAdaToken).json();
  for (const auto& guild : guilds.as_array()) {
    if (text(guild, "name") == guildName) return text(guild, "id");
  }
  ADD_FAILURE() << "no guild " << guildName;
  return {};
}

std::string InstanceTest::channelId(const std::string& guildName, const std::string& channelName) {
  const auto channels =
      client.get("/api/v1/guilds/" + guildId(guildName) + "/channels", kAdaToken).json();
  for (const auto& channel : channels.as_array()) {
    if (text(channel, "name") == channelName) return text(channel, "id");
  }
  ADD_FAILURE() << "no channel " << channelName;
  return {};
}

void InstanceTest::addFaults(const std::string& json) {
  const auto result = client.request("POST", "/_control/faults", json);
  ASSERT_EQ(result.status, 200u) << result.body;
}

std::string InstanceTest::lastSent(std::string_view kind) {
  const auto messages = member(client.get("/_control/outbox").json(), "messages");
  std::string secret;
  for (const auto& message : messages.as_array()) {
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
  const auto result = client.request("POST", "/_control/clock",
                                     R"({"advance_ms":)" + std::to_string(by.count()) + "}");
  ASSERT_EQ(result.status, 200u) << result.body;
}

}  // namespace nerix::instance::test
