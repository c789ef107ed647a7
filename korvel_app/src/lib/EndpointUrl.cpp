/*
 * Parses an absolute URL with Boost.URL and splits it into the pieces a connection needs, checking
 * the scheme against a plain and a secure name and filling in defaults for port and path.
 */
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
  // An empty path becomes "/" so the resource is a usable request target; the query follows, still
  // encoded.
  endpoint.resource = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  // Appended piece by piece: GCC 12 misreports `"?" + std::string` at -O3 (-Wstringop-overflow).
  if (parsed->has_query()) {
    const auto query = parsed->encoded_query();
    endpoint.resource.append("?").append(query.data(), query.size());
  }
  return endpoint;
}

}  // namespace nerix
