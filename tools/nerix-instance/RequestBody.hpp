#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApiExchange.hpp"
#include "ErrorBody.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Carries an error answer out of a route handler; the router turns it into the response.
struct ApiFailure {
  ApiResponse response;
};

[[noreturn]] void failWith(unsigned status, std::string_view code, std::string_view message,
                           const std::vector<FieldError>& errors = {});
// 400 INVALID_FORM_BODY with one field error.
[[noreturn]] void failField(std::string path, std::string code, std::string message);

[[nodiscard]] std::optional<Snowflake> parseSnowflake(std::string_view text);

// The request body as a JSON object, or a 400 thrown.
[[nodiscard]] boost::json::object jsonBody(const ApiRequest& request);
// Like jsonBody, but an empty body reads as an empty object.
[[nodiscard]] boost::json::object optionalJsonBody(const ApiRequest& request);

// A string member, or nothing when absent or null; a member of another type is a field error.
[[nodiscard]] std::optional<std::string> optionalString(const boost::json::object& body,
                                                        std::string_view key);
[[nodiscard]] std::string requiredString(const boost::json::object& body, std::string_view key);

// Where a sign-in comes from: the operating system named by the User-Agent header and the
// platform named by X-Korvel-Platform ("Unknown" when either is missing).
[[nodiscard]] ClientInfo clientInfoOf(const ApiRequest& request);

}  // namespace nerix::instance
