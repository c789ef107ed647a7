#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nerix {

// Where a client connection goes, read from an absolute URL whose scheme names a plain and a
// secure variant (http/https, ws/wss).
struct EndpointUrl {
  std::string scheme;
  bool secure = false;
  // Without IPv6 brackets and percent-decoded: what is resolved, verified and sent as SNI.
  std::string host;
  // The URL's port, or the default of the scheme (80 or 443).
  std::string port;
  // Host and port as the URL writes them.
  std::string hostAndPort;
  // Encoded path and query; "/" at least.
  std::string resource;
};

// A URL a connection cannot be made to; each caller words its own message.
class EndpointUrlError : public std::invalid_argument {
 public:
  enum class Kind { Malformed, UnsupportedScheme, MissingHost };
  EndpointUrlError(Kind kind, std::string scheme)
      : std::invalid_argument("unusable endpoint URL"), kind_(kind), scheme_(std::move(scheme)) {}
  Kind kind() const { return kind_; }
  // The URL's scheme, for UnsupportedScheme.
  const std::string& scheme() const { return scheme_; }

 private:
  Kind kind_;
  std::string scheme_;
};

// Throws EndpointUrlError when the URL does not parse, has another scheme or has no host.
EndpointUrl parseEndpointUrl(std::string_view url, std::string_view plainScheme,
                             std::string_view secureScheme);

}  // namespace nerix
