#pragma once

#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/NerixError.hpp"

namespace nerix {

// A non-2xx answer of the service, with its error body.
class HttpResponseError : public NerixError {
 public:
  static constexpr std::string_view NAME = "HTTPResponseError";

  HttpResponseError(std::string method, std::string url, int status, boost::json::value body,
                    std::string text, std::map<std::string, std::string> headers = {});

  const std::string& method() const { return method_; }
  // The route path as requested.
  const std::string& url() const { return url_; }
  int status() const { return status_; }
  bool ok() const { return status_ >= 200 && status_ <= 299; }
  const boost::json::value& body() const { return body_; }
  const std::string& text() const { return text_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

  // Members of the error body, each only when it has the right type.
  std::optional<std::string> code() const;
  std::optional<std::string> bodyMessage() const;
  std::optional<double> retryAfter() const;
  // The body's `errors`: each field error with its `path` (the field, empty when absent) and
  // `message`; entries without a message are left out.
  struct FieldError {
    std::string path;
    std::string message;
  };
  std::vector<FieldError> fieldErrors() const;

  // "METHOD /path/with/xxx/for/ids [status]": digits are masked so that messages of the same
  // failure group together and ids don't leak into reports.
  static std::string formatMessage(std::string_view method, std::string_view url, int status);

 private:
  std::string method_;
  std::string url_;
  int status_;
  boost::json::value body_;
  std::string text_;
  std::map<std::string, std::string> headers_;
};

}  // namespace nerix
