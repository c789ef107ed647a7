/*
 * Builds the error for a non-2xx answer and reads typed members out of its JSON error body. The
 * constructor keeps the raw method and route, while the base error's message gets the masked form
 * from formatMessage. Each accessor returns nullopt, or an empty list, when the body is not an
 * object or the member has another type, so callers never meet a JSON type error.
 */
#include "lib/HttpResponseError.hpp"

#include <boost/json/object.hpp>
#include <cctype>
#include <cmath>

namespace nerix {

HttpResponseError::HttpResponseError(std::string method, std::string url, int status,
                                     boost::json::value body, std::string text,
                                     std::map<std::string, std::string> headers)
    : NerixError(std::string(NAME), formatMessage(method, url, status)),
      method_(std::move(method)),
      url_(std::move(url)),
      status_(status),
      body_(std::move(body)),
      text_(std::move(text)),
      headers_(std::move(headers)) {}

std::string HttpResponseError::formatMessage(std::string_view method, std::string_view url,
                                             int status) {
  std::string message;
  for (const char c : method)
    message += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  message += ' ';
  // Each run of digits becomes one "xxx", so "get" with "/channels/123/messages/45" and status 404
  // gives "GET /channels/xxx/messages/xxx [404]"; both branches advance i, so the loop header has
  // no increment.
  for (std::size_t i = 0; i < url.size();) {
    if (std::isdigit(static_cast<unsigned char>(url[i]))) {
      while (i < url.size() && std::isdigit(static_cast<unsigned char>(url[i]))) ++i;
      message += "xxx";
    } else {
      message += url[i++];
    }
  }
  message += " [" + std::to_string(status) + "]";
  return message;
}

std::optional<std::string> HttpResponseError::code() const {
  const auto* object = body_.if_object();
  const auto* value = object ? object->if_contains("code") : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::optional<std::string> HttpResponseError::bodyMessage() const {
  const auto* object = body_.if_object();
  const auto* value = object ? object->if_contains("message") : nullptr;
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::optional<double> HttpResponseError::retryAfter() const {
  const auto* object = body_.if_object();
  const auto* value = object ? object->if_contains("retry_after") : nullptr;
  if (!value || !value->is_number()) return std::nullopt;
  const double seconds = value->to_number<double>();
  // An infinite or NaN number is treated as if the member were absent.
  if (!std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

std::vector<HttpResponseError::FieldError> HttpResponseError::fieldErrors() const {
  std::vector<FieldError> out;
  const auto* object = body_.if_object();
  const auto* errors = object ? object->if_contains("errors") : nullptr;
  if (!errors || !errors->is_array()) return out;
  for (const auto& entry : errors->get_array()) {
    const auto* item = entry.if_object();
    if (!item) continue;
    const auto* path = item->if_contains("path");
    const auto* text = item->if_contains("message");
    if (!text || !text->is_string()) continue;
    // An entry whose path is missing or not a string is still kept, with an empty path.
    out.push_back(FieldError{path && path->is_string() ? std::string(path->get_string()) : "",
                             std::string(text->get_string())});
  }
  return out;
}

}  // namespace nerix
