/*
 * Checks how an HTTP error builds its message: the method is upper-cased and each run of digits in
 * the path and query becomes xxx. It also checks that code, message and retry_after are read from
 * the JSON body only when each has the expected type.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/HttpResponseError.hpp"

namespace nerix {
namespace {

TEST(HttpResponseError, MessageMasksDigitRunsAndReadsTheBodyByType) {
  const HttpResponseError error(
      "post", "/channels/123/messages/4567?around=89", 403,
      boost::json::parse(R"({"code":"MISSING_PERMISSIONS","message":7,"retry_after":1.5})"), "");
  EXPECT_STREQ(error.what(), "POST /channels/xxx/messages/xxx?around=xxx [403]");
  EXPECT_EQ(error.name(), "HTTPResponseError");
  EXPECT_EQ(error.code(), "MISSING_PERMISSIONS");
  EXPECT_FALSE(error.bodyMessage());  // a number is not a message
  EXPECT_EQ(error.retryAfter(), 1.5);
  EXPECT_FALSE(error.ok());

  // With a null body, code and retryAfter are empty and the message still shows method, path and
  // status.
  const HttpResponseError notJson("GET", "/users/@me", 502, nullptr, "<html>");
  EXPECT_FALSE(notJson.code());
  EXPECT_FALSE(notJson.retryAfter());
  EXPECT_STREQ(notJson.what(), "GET /users/@me [502]");
}

}  // namespace
}  // namespace nerix
