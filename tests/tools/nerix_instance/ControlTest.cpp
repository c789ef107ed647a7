/*
 * Checks the /_control routes. The request log keeps the method, target, header names in lower
 * case, the authenticated user id and the body size for each request. The Authorization value is
 * replaced with "[redacted]", and neither the token nor the password text appears anywhere.
 * Control requests are not logged, DELETE empties the log, and unknown control routes answer with
 * the shared error body.
 */
#include <gtest/gtest.h>

#include "InstanceTest.hpp"

namespace nerix::instance::test {
namespace {

using InstanceControlTest = InstanceTest;

TEST_F(InstanceControlTest, RequestLogShowsHeadersButNoSecrets) {
  client.get("/.well-known/korvel");
  client.get("/api/v1/users/@me", kAdaToken);
  client.postJson("/api/v1/auth/login",
                  R"({"email":"ada@nerix.test","password":"ada-dev-password"})");

  const auto result = client.get("/_control/requests");
  ASSERT_EQ(result.status, 200u);
  const auto requests = member(result.json(), "requests").as_array();
  // Exactly three entries, in the order sent; the control GET itself is not counted.
  ASSERT_EQ(requests.size(), 3u);  // control requests are not logged

  const auto discovery = requests[0];
  EXPECT_EQ(text(discovery, "method"), "GET");
  EXPECT_EQ(text(discovery, "target"), "/.well-known/korvel");
  EXPECT_TRUE(member(member(discovery, "headers"), "authorization").is_null());
  EXPECT_EQ(text(member(discovery, "headers"), "user-agent"), "nerix-instance-tests");
  // An unauthenticated request has no authorization header entry and a null user_id.
  EXPECT_TRUE(member(discovery, "user_id").is_null());

  const auto me = requests[1];
  EXPECT_EQ(text(member(me, "headers"), "authorization"), "[redacted]");
  // This GET to /users/@me runs after the log was fetched, so it does not change what is checked.
  EXPECT_EQ(text(me, "user_id"), text(client.get("/api/v1/users/@me", kAdaToken).json(), "id"));

  // Only the size of the login body is logged, never its contents.
  EXPECT_GT(member(requests[2], "body_size").to_number<std::uint64_t>(), 0u);
  EXPECT_EQ(result.body.find(kAdaToken), std::string::npos);
  EXPECT_EQ(result.body.find("ada-dev-password"), std::string::npos);

  EXPECT_EQ(client.request("DELETE", "/_control/requests").status, 204u);
  EXPECT_TRUE(member(client.get("/_control/requests").json(), "requests").as_array().empty());
}

TEST_F(InstanceControlTest, UnknownControlRoutesAnswerTheErrorBody) {
  const auto missing = client.get("/_control/nothing");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(text(missing.json(), "code"), "NOT_FOUND");
  // /_control/faults exists for other methods, so PUT answers 405 rather than 404.
  const auto wrongMethod = client.request("PUT", "/_control/faults");
  EXPECT_EQ(wrongMethod.status, 405u);
  EXPECT_EQ(text(wrongMethod.json(), "code"), "METHOD_NOT_ALLOWED");
}

}  // namespace
}  // namespace nerix::instance::test
