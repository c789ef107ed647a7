#include "lib/EndpointUrl.hpp"

#include <boost/url/parse.hpp>

namespace nerix {

EndpointUrl parseEndpointUrl(std::string_view url, std::string_view plainScheme,
                             std::string_view secureScheme) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw EndpointUrlError(EndpointUrlError::Kind::Malformed, {});
  EndpointUrl endpoint;
  endpoint.scheme = std::string(parsed->scheme());
  if (endpoint.scheme == secureScheme) {
    endpoint.secure = true;
  } else if (endpoint.scheme != plainScheme) {
    throw EndpointUrlError(EndpointUrlError::Kind::UnsupportedScheme, endpoint.scheme);
  }
  endpoint.host = parsed->host_address();
  if (endpoint.host.empty()) throw EndpointUrlError(EndpointUrlError::Kind::MissingHost, {});
  endpoint.port =
      parsed->has_port() ? std::string(parsed->port()) : (endpoint.secure ? "443" : "80");
  endpoint.hostAndPort = std::string(parsed->encoded_host_and_port());
  endpoint.resource = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) endpoint.resource += "?" + std::string(parsed->encoded_query());
  return endpoint;
}

}  // namespace nerix
