/*
 * Builds ApiResponse values whose bodies are serialized JSON. errorResponse and rateLimitResponse
 * both go through jsonResponse. errorResponse adds the service's code and message shape and an
 * "errors" list only when field errors exist. rateLimitResponse also adds a Retry-After header.
 */
#include "ErrorBody.hpp"

#include <boost/json/serialize.hpp>
#include <cmath>

namespace nerix::instance {

ApiResponse jsonResponse(unsigned status, const boost::json::value& body) {
  ApiResponse response;
  response.status = status;
  response.body = boost::json::serialize(body);
  return response;
}

ApiResponse errorResponse(unsigned status, std::string_view code, std::string_view message,
                          const std::vector<FieldError>& errors) {
  boost::json::object body{{"code", code}, {"message", message}};
  // An empty errors vector leaves the key out entirely; it does not send an empty array.
  if (!errors.empty()) {
    boost::json::array list;
    for (const auto& error : errors) {
      list.push_back(boost::json::object{
          {"path", error.path}, {"code", error.code}, {"message", error.message}});
    }
    body["errors"] = std::move(list);
  }
  return jsonResponse(status, body);
}

ApiResponse rateLimitResponse(double retryAfterSeconds, std::string_view message,
                              std::string_view code) {
  // The body keeps the exact fractional value, while the header below is rounded up. Example: 0.2
  // seconds is sent as 0.2 in the body and "1" in the header; 2.0 gives "2".
  ApiResponse response = jsonResponse(
      429, boost::json::object{
               {"code", code}, {"message", message}, {"retry_after", retryAfterSeconds}});
  // The header carries whole seconds only; round up so a client honouring it never comes early.
  response.headers.emplace_back(
      "Retry-After", std::to_string(static_cast<long long>(std::ceil(retryAfterSeconds))));
  return response;
}

}  // namespace nerix::instance
