/*
 * Checks that parseEndpointUrl splits a URL into secure flag, scheme, host, port, host-and-port
 * and request target, accepting only the plain and secure scheme names passed in. It also checks
 * which EndpointUrlError kind, and which scheme, is reported for each rejected URL.
 */
#include <gtest/gtest.h>

#include <optional>

#include "lib/EndpointUrl.hpp"

namespace nerix {
namespace {

struct EndpointCase {
  std::string_view url;
  bool secure;
  std::string_view host;
  std::string_view port;
  std::string_view hostAndPort;
  std::string_view resource;
};

TEST(EndpointUrl, ReadsWhereTheConnectionGoes) {
  // Without an explicit port, 80 or 443 follows from the scheme. hostAndPort keeps an explicit
  // port and IPv6 brackets, while host drops the brackets and is percent-decoded (%41 becomes A).
  // The resource keeps its encoding, and an empty path becomes "/", even before a query. Userinfo
  // is dropped.
  const EndpointCase cases[] = {
      {"http://example.com", false, "example.com", "80", "example.com", "/"},
      {"https://example.com/api/v9?a=1&b=%20", true, "example.com", "443", "example.com",
       "/api/v9?a=1&b=%20"},
      {"http://127.0.0.1:8080/x", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/x"},
      {"https://[::1]:8443/gateway", true, "::1", "8443", "[::1]:8443", "/gateway"},
      {"http://Ex%41mple.com/a%2Fb", false, "ExAmple.com", "80", "Ex%41mple.com", "/a%2Fb"},
      {"http://user@host:80/", false, "host", "80", "host:80", "/"},
      {"http://host?q", false, "host", "80", "host", "/?q"},
  };
  for (const auto& c : cases) {
    const auto endpoint = parseEndpointUrl(c.url, "http", "https");
    EXPECT_EQ(endpoint.secure, c.secure) << c.url;
    EXPECT_EQ(endpoint.scheme, c.secure ? "https" : "http") << c.url;
    EXPECT_EQ(endpoint.host, c.host) << c.url;
    EXPECT_EQ(endpoint.port, c.port) << c.url;
    EXPECT_EQ(endpoint.hostAndPort, c.hostAndPort) << c.url;
    EXPECT_EQ(endpoint.resource, c.resource) << c.url;
  }
}

TEST(EndpointUrl, TakesTheSchemesItIsGiven) {
  // The schemes are parameters: with "ws" and "wss", wss counts as secure and ws defaults to port
  // 80.
  EXPECT_TRUE(parseEndpointUrl("wss://gateway.example/", "ws", "wss").secure);
  EXPECT_EQ(parseEndpointUrl("ws://gateway.example/", "ws", "wss").port, "80");
}

struct RejectedCase {
  std::string_view url;
  EndpointUrlError::Kind kind;
  std::string_view scheme;
};

TEST(EndpointUrl, RejectsWhatCannotBeConnectedTo) {
  // A space in the host is Malformed. Any scheme outside the given pair is UnsupportedScheme and
  // is reported back, so ws fails here. An empty authority, or no authority at all, is
  // MissingHost.
  const RejectedCase cases[] = {
      {"", EndpointUrlError::Kind::Malformed, ""},
      {"not a url", EndpointUrlError::Kind::Malformed, ""},
      {"http://exa mple.com/", EndpointUrlError::Kind::Malformed, ""},
      {"ftp://example.com/", EndpointUrlError::Kind::UnsupportedScheme, "ftp"},
      {"ws://example.com/", EndpointUrlError::Kind::UnsupportedScheme, "ws"},
      {"http:///path", EndpointUrlError::Kind::MissingHost, ""},
      {"http:relative", EndpointUrlError::Kind::MissingHost, ""},
  };
  for (const auto& c : cases) {
    // The thrown error is kept in an optional, so the ASSERT below can name any URL that failed to
    // throw.
    std::optional<EndpointUrlError> error;
    try {
      parseEndpointUrl(c.url, "http", "https");
    } catch (const EndpointUrlError& thrown) {
      error = thrown;
    }
    ASSERT_TRUE(error.has_value()) << c.url;
    EXPECT_EQ(error->kind(), c.kind) << c.url;
    EXPECT_EQ(error->scheme(), c.scheme) << c.url;
  }
}

}  // namespace
}  // namespace nerix
