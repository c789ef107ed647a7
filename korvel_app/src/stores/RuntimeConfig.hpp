#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "limits/LimitConfig.hpp"

namespace nerix {

// What the client knows about its instance: endpoints, providers, flags and limits, learned from
// the instance's discovery document. A copy of it (a snapshot) is kept with every account.
struct RuntimeConfig {
  std::string apiEndpoint;
  std::string apiPublicEndpoint;
  std::string gatewayEndpoint;
  std::string mediaEndpoint;
  std::string staticCdnEndpoint;
  std::string marketingEndpoint;
  std::string adminEndpoint;
  std::string inviteEndpoint;
  std::string webAppEndpoint;
  std::string gifProvider = "klipy";
  std::string captchaProvider = "none";
  std::optional<std::string> hcaptchaSiteKey;
  std::optional<std::string> turnstileSiteKey;
  std::int64_t apiCodeVersion = 1;
  boost::json::object features{{"sms_mfa_enabled", false},
                               {"voice_enabled", false},
                               {"self_hosted", false},
                               {"manual_review_enabled", false}};
  std::optional<boost::json::object> sso;
  std::optional<std::string> publicPushVapidKey;
  LimitConfig limits;
  std::optional<std::string> currentDefaultsHash;
  std::string sentryDsn;
  std::optional<std::string> relayDirectoryUrl;

  bool operator==(const RuntimeConfig&) const = default;

  // Field names as saved and as printed.
  static const std::vector<std::string>& fieldNames();
  boost::json::value fieldToJson(std::string_view name) const;
  // Sets one field from its saved form; throws JsonTypeError when the value has the wrong type.
  void setFieldFromJson(std::string_view name, const boost::json::value& value);
  boost::json::object toJson() const;

  // A new configuration from a discovery document, keeping what the document never carries
  // (the relay directory). Throws NerixError for an incompatible or malformed document; nothing
  // is changed then.
  static RuntimeConfig fromDiscoveryDocument(const boost::json::value& document,
                                             const RuntimeConfig& previous);
};

}  // namespace nerix
