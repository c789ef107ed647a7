/*
 * Checks the logger's line format: "[HH:MM:SS] [name] [Level]" followed by the arguments joined by
 * spaces, with child names joined by a colon. It also covers the global minimum level, per-logger
 * overrides, the stored debug switch, the demotion of 404 responses to Debug, and the redaction of
 * credentials. Time comes from a ManualScheduler installed as the clock, and LogCapture collects
 * each emitted line with its level.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <ctime>

#include "lib/AppStorage.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/LogRedaction.hpp"
#include "lib/Logger.hpp"
#include "lib/ManualScheduler.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2023-11-14T22:13:20Z plus 5 s.
    Logger::setClock(&clock);
  }
  // 1'700'000'005'000 ms renders as 22:13:25 in UTC.
  ManualScheduler clock{1'700'000'005'000};
  testing::LogCapture capture;
};

TEST_F(LoggerTest, LineFormatAndChildNames) {
  Logger::setClock(&clock);
  const Logger logger("Gateway");
  // Strings, numbers and booleans are each written as text: 3 and true.
  logger.info("connected to", "wss://example.test", 3, true);
  logger.child("Heartbeat").warn("late by", 1.5);
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_EQ(capture.lines[0], "[22:13:25] [Gateway] [Info] connected to wss://example.test 3 true");
  EXPECT_EQ(capture.lines[1], "[22:13:25] [Gateway:Heartbeat] [Warn] late by 1.5");
}

TEST_F(LoggerTest, GlobalMinimumAndPerLoggerOverride) {
  Logger::setClock(&clock);
  const Logger quiet("Quiet");
  const Logger chatty("Chatty");
  // The global minimum starts at Info, so a Debug call is dropped.
  quiet.debug("hidden at the default Info minimum");
  chatty.setMinimumLevel(LogLevel::Trace);
  chatty.trace("shown through the override");
  quiet.setMinimumLevel(LogLevel::Error);
  quiet.warn("hidden by the override");
  quiet.error("shown");
  // Silent is never printed, even though it is above the Error override.
  quiet.log(LogLevel::Silent, "never shown");
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_NE(capture.lines[0].find("[Chatty] [Trace] shown through the override"),
            std::string::npos);
  EXPECT_NE(capture.lines[1].find("[Quiet] [Error] shown"), std::string::npos);
}

TEST_F(LoggerTest, StoredDebugSettingLowersTheGlobalMinimum) {
  Logger::setClock(&clock);
  auto storage = AppStorage::inMemory();
  // With the key absent the minimum stays Info; only the exact text "true" lowers it to Debug, and
  // any other value such as "yes" puts it back to Info.
  Logger::applyStoredDebugSetting(*storage);
  EXPECT_EQ(Logger::globalMinimum(), LogLevel::Info);
  storage->setItem("debugLoggingEnabled", "true");
  Logger::applyStoredDebugSetting(*storage);
  EXPECT_EQ(Logger::globalMinimum(), LogLevel::Debug);
  storage->setItem("debugLoggingEnabled", "yes");
  Logger::applyStoredDebugSetting(*storage);
  EXPECT_EQ(Logger::globalMinimum(), LogLevel::Info);
}

TEST_F(LoggerTest, NotFoundResponsesAreLoggedAtDebug) {
  Logger::setClock(&clock);
  const Logger logger("HttpClient");
  const HttpResponseError notFound("GET", "/channels/123/messages/456", 404, nullptr, "");
  const HttpResponseError forbidden("POST", "/channels/123/messages", 403, nullptr, "");

  // A 404 error is logged at Debug instead of Error, so nothing is printed at the Info minimum.
  logger.error("lookup failed", notFound);
  EXPECT_TRUE(capture.lines.empty()) << "a 404 must not reach Info-level output";

  Logger::setGlobalMinimum(LogLevel::Debug);
  logger.error("lookup failed", notFound);
  // An exception_ptr is inspected the same way; a 403 keeps its Error level.
  logger.error("send failed", std::make_exception_ptr(forbidden));
  logger.error("lookup failed", std::make_exception_ptr(notFound));
  ASSERT_EQ(capture.lines.size(), 3u);
  EXPECT_EQ(capture.levels[0], LogLevel::Debug);
  EXPECT_EQ(capture.lines[0],
            "[22:13:25] [HttpClient] [Debug] lookup failed HTTPResponseError: GET "
            "/channels/xxx/messages/xxx [404]");
  EXPECT_EQ(capture.levels[1], LogLevel::Error);
  EXPECT_EQ(capture.levels[2], LogLevel::Debug);
}

TEST_F(LoggerTest, CredentialsNeverReachALine) {
  Logger::setClock(&clock);
  const Logger logger("SessionManager");
  // Password, mfa code and ticket are redacted inside parsed JSON, while the login and the error
  // code stay readable.
  logger.info("login body", boost::json::parse(R"({"login":"a@b.c","password":"hunter2",
      "mfa":{"code":"123456","ticket":"tkt-1"},"error":{"code":"UNKNOWN_CHANNEL"}})"));
  // A Secret value is never printed as its contents.
  logger.info("token", Secret{"abc.def.ghi"});
  // Plain text is scanned too: JSON-looking token fields and an Authorization header are redacted.
  logger.info(R"(raw {"token":"abc.def", "sudo_token": "s3cr3t"} and Authorization: Bearer xyz)");
  logger.info("query ?token=abc&x=1 and code=998877");
  ASSERT_EQ(capture.lines.size(), 4u);
  for (const auto& line : capture.lines) {
    for (const auto* secret :
         {"hunter2", "123456", "tkt-1", "abc.def", "s3cr3t", "xyz", "998877"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
  }
  // What is not a credential stays readable.
  EXPECT_NE(capture.lines[0].find("a@b.c"), std::string::npos);
  EXPECT_NE(capture.lines[0].find("UNKNOWN_CHANNEL"), std::string::npos);
  // Only the token parameter and the code value are redacted; x=1 in the same query stays.
  EXPECT_NE(capture.lines[3].find("x=1"), std::string::npos);
}

TEST(LogRedaction, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A null value is left as null, and INVALID_FORM_BODY stays while ABCD2345 is redacted. A Bearer
  // header is redacted to the end of the line, and the word "tokens" with no value is left alone.
  // A quoted value with an escaped quote is redacted up to its real closing quote.
  const Case cases[] = {
      {R"({"token":"t1"})", R"({"token":"[redacted]"})"},
      {R"({"token": null})", R"({"token": null})"},
      {"password=pw1&next=2", "password=[redacted]&next=2"},
      {R"({"code":"INVALID_FORM_BODY"})", R"({"code":"INVALID_FORM_BODY"})"},
      {R"({"code":"ABCD2345"})", R"({"code":"[redacted]"})"},
      {"authorization: Bearer abc def", "authorization: [redacted]"},
      {"X-Korvel-Sudo-Token: q1", "X-Korvel-Sudo-Token: [redacted]"},
      {"tokens are fine to mention", "tokens are fine to mention"},
      {"unicode ✓ token=\"é\\\"x\" tail", "unicode ✓ token=\"[redacted]\" tail"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace nerix
