#include "stores/EndpointDiscovery.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>

#include "lib/NerixError.hpp"

namespace nerix::EndpointDiscovery {
namespace {

bool hasScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  std::size_t i = 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return text.substr(i).starts_with("://");
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string normalizeEndpoint(std::string_view input, std::string_view clientOrigin) {
  const auto trimmed = trim(input);
  if (trimmed.empty()) throw ConfigurationError("API endpoint is required");
  std::string value(trimmed);
  if (value.starts_with("/")) {
    std::string origin(clientOrigin);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    value = origin + value;
  }
  if (!hasScheme(value)) value = "https://" + value;
  const auto parsed = boost::urls::parse_uri(value);
  // A value that still fails to parse is returned as built, without the path defaults.
  if (!parsed) return value;
  boost::urls::url url(*parsed);
  std::string path(url.encoded_path());
  if (path.empty() || path == "/") path = "/api";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  url.set_encoded_path(path);
  return std::string(url.buffer());
}

std::string discoveryUrl(std::string_view endpoint) {
  const auto parsed = boost::urls::parse_uri(endpoint);
  // Without an authority the API suffix is cut as text: a trailing "/api/" drops 5 characters and
  // "/api" drops 4 before `DISCOVERY_PATH` is appended.
  if (!parsed || !parsed->has_authority()) {
    std::string value(endpoint);
    if (value.ends_with("/api/")) {
      value.resize(value.size() - 5);
    } else if (value.ends_with("/api")) {
      value.resize(value.size() - 4);
    }
    return value + std::string(DISCOVERY_PATH);
  }
  boost::urls::url url(*parsed);
  // The whole path, including any API path, is replaced by the discovery path on the same scheme
  // and host.
  url.set_encoded_path(DISCOVERY_PATH);
  return std::string(url.buffer());
}

std::string instanceLabel(std::string_view apiEndpoint) {
  const auto parsed = boost::urls::parse_uri(apiEndpoint);
  if (!parsed || !parsed->has_authority()) return std::string(apiEndpoint);
  std::string label(parsed->encoded_host_and_port());
  const std::string path(parsed->encoded_path());
  if (path != "/api") label += path;
  return label;
}

}  // namespace nerix::EndpointDiscovery
