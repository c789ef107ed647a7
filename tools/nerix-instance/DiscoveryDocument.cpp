/*
 * Builds the discovery JSON for this instance from its origin, so every endpoint a client learns
 * points back at the same server. The gateway URL keeps the host and port after the scheme and
 * picks ws or wss from the tls flag alone. The other endpoints append fixed paths to the origin.
 * Captcha, single sign-on, push, federation and most feature flags are reported as off or empty.
 */
#include "DiscoveryDocument.hpp"

#include <boost/json/array.hpp>
#include <string>

namespace nerix::instance {

boost::json::object discoveryDocument(std::string_view origin, bool tls) {
  const std::string base(origin);
  // Same host and port for the gateway, with the WebSocket scheme matching the transport.
  const std::string authority = base.substr(base.find("://") + 3);
  const std::string gateway = std::string(tls ? "wss://" : "ws://") + authority + "/gateway";
  // The "api", "api_client" and "api_public" endpoints all share this one value, so all API
  // traffic goes to origin + "/api".
  const std::string api = base + "/api";
  return boost::json::object{
      {"api_code_version", kApiCodeVersion},
      {"endpoints",
       boost::json::object{
           {"api", api},
           {"api_client", api},
           {"api_public", api},
           {"gateway", gateway},
           {"media", base + "/media"},
           {"static_cdn", base + "/static"},
           {"marketing", base},
           {"admin", base + "/admin"},
           {"invite", base + "/invite"},
           {"webapp", base},
       }},
      {"captcha",
       boost::json::object{
           {"provider", "none"}, {"hcaptcha_site_key", nullptr}, {"turnstile_site_key", nullptr}}},
      {"features",
       boost::json::object{
           {"sms_mfa_enabled", false},
           {"voice_enabled", false},
           {"self_hosted", true},
           {"manual_review_enabled", false},
       }},
      {"gif", boost::json::object{{"provider", "klipy"}}},
      {"sso",
       boost::json::object{{"enabled", false}, {"enforced", false}, {"display_name", nullptr}}},
      {"push", boost::json::object{{"public_vapid_key", nullptr}}},
      {"limits", boost::json::object{{"version", 1},
                                     {"traitDefinitions", boost::json::array{}},
                                     {"rules", boost::json::array{}}}},
      {"app_public", boost::json::object{{"sentry_dsn", ""}}},
      {"federation", boost::json::object{{"enabled", false}}},
  };
}

}  // namespace nerix::instance
