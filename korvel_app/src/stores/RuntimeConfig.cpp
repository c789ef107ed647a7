/*
 * Maps each `RuntimeConfig` field to a saved name through two tables of member pointers (plain and
 * optional strings) plus four fields handled by name. `fieldNames`, `fieldToJson`,
 * `setFieldFromJson` and `toJson` all walk the same tables, so a field added to a table is saved,
 * restored and printed. `fromDiscoveryDocument` builds a new configuration from an instance's
 * discovery document. It rejects a missing or too low code version or a missing API endpoint and
 * fills absent sections with defaults.
 */
#include "stores/RuntimeConfig.hpp"

#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "limits/LimitConfigJson.hpp"

namespace nerix {
namespace {

using StringField = std::string RuntimeConfig::*;
using OptionalField = std::optional<std::string> RuntimeConfig::*;

// Built once on first use; its order is the order of `fieldNames` and of the keys `toJson` writes.
const std::vector<std::pair<std::string, StringField>>& stringFields() {
  static const std::vector<std::pair<std::string, StringField>> fields = {
      {"apiEndpoint", &RuntimeConfig::apiEndpoint},
      {"apiPublicEndpoint", &RuntimeConfig::apiPublicEndpoint},
      {"gatewayEndpoint", &RuntimeConfig::gatewayEndpoint},
      {"mediaEndpoint", &RuntimeConfig::mediaEndpoint},
      {"staticCdnEndpoint", &RuntimeConfig::staticCdnEndpoint},
      {"marketingEndpoint", &RuntimeConfig::marketingEndpoint},
      {"adminEndpoint", &RuntimeConfig::adminEndpoint},
      {"inviteEndpoint", &RuntimeConfig::inviteEndpoint},
      {"webAppEndpoint", &RuntimeConfig::webAppEndpoint},
      {"gifProvider", &RuntimeConfig::gifProvider},
      {"captchaProvider", &RuntimeConfig::captchaProvider},
      {"sentryDsn", &RuntimeConfig::sentryDsn},
  };
  return fields;
}

const std::vector<std::pair<std::string, OptionalField>>& optionalFields() {
  static const std::vector<std::pair<std::string, OptionalField>> fields = {
      {"hcaptchaSiteKey", &RuntimeConfig::hcaptchaSiteKey},
      {"turnstileSiteKey", &RuntimeConfig::turnstileSiteKey},
      {"publicPushVapidKey", &RuntimeConfig::publicPushVapidKey},
      {"currentDefaultsHash", &RuntimeConfig::currentDefaultsHash},
      {"relayDirectoryUrl", &RuntimeConfig::relayDirectoryUrl},
  };
  return fields;
}

boost::json::value optionalToJson(const std::optional<std::string>& value) {
  return value ? boost::json::value(*value) : boost::json::value(nullptr);
}

std::optional<std::string> optionalString(const JsonReader& reader, std::string_view key) {
  return reader.string(key).optional();
}

}  // namespace

const std::vector<std::string>& RuntimeConfig::fieldNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& [name, field] : stringFields()) all.push_back(name);
    for (const auto& [name, field] : optionalFields()) all.push_back(name);
    // These four have no table entry, so `fieldToJson` and `setFieldFromJson` each need their own
    // branch for them.
    for (const char* name : {"apiCodeVersion", "features", "sso", "limits"}) all.emplace_back(name);
    return all;
  }();
  return names;
}

boost::json::value RuntimeConfig::fieldToJson(std::string_view name) const {
  for (const auto& [fieldName, field] : stringFields()) {
    if (fieldName == name) return boost::json::value(this->*field);
  }
  for (const auto& [fieldName, field] : optionalFields()) {
    if (fieldName == name) return optionalToJson(this->*field);
  }
  if (name == "apiCodeVersion") return apiCodeVersion;
  if (name == "features") return features;
  if (name == "sso") return sso ? boost::json::value(*sso) : boost::json::value(nullptr);
  if (name == "limits") return limitConfigToJson(limits);
  // An unknown name yields JSON null.
  return nullptr;
}

void RuntimeConfig::setFieldFromJson(std::string_view name, const boost::json::value& value) {
  // Wrapping the single value as the one member of an object lets the key-based `JsonReader`
  // accessors check its type, with errors labelled "runtimeConfig".
  const boost::json::object holder{{name, value}};
  const JsonReader reader(holder, "runtimeConfig");
  for (const auto& [fieldName, field] : stringFields()) {
    if (fieldName == name) {
      // A non-string value throws here and leaves the field unchanged.
      this->*field = reader.requireString(name);
      return;
    }
  }
  for (const auto& [fieldName, field] : optionalFields()) {
    if (fieldName == name) {
      this->*field = optionalString(reader, name);
      return;
    }
  }
  // A name matching neither table nor any of these branches is ignored.
  if (name == "apiCodeVersion") {
    apiCodeVersion = reader.requireInteger(name);
  } else if (name == "features") {
    const auto object = reader.objectMember(name);
    // `features` must be an object, but a non-object `sso` below just clears it to `nullopt`.
    if (!object.hasValue()) throw JsonTypeError("runtimeConfig: features must be an object");
    features = *object.value();
  } else if (name == "sso") {
    const auto object = reader.objectMember(name);
    sso = object.hasValue() ? std::optional(*object.value()) : std::nullopt;
  } else if (name == "limits") {
    // The limits are read from the raw value, not through the reader.
    limits = readLimitConfig(value);
  }
}

boost::json::object RuntimeConfig::toJson() const {
  boost::json::object object;
  for (const auto& name : fieldNames()) object[name] = fieldToJson(name);
  return object;
}

RuntimeConfig RuntimeConfig::fromDiscoveryDocument(const boost::json::value& document,
                                                   const RuntimeConfig& previous) {
  const auto reader = JsonReader::of(document, "Discovery document");
  const auto versionField = reader.integer("api_code_version");
  if (!versionField.hasValue()) {
    throw NerixError("Error", "Discovery document: api_code_version must be an integer");
  }
  const auto version = versionField.value();
  // Versions 0 and below are rejected; there is no upper bound.
  if (version < 1) {
    throw NerixError("Error", "Incompatible server (code version " + std::to_string(version) +
                                  "); this client requires 1.");
  }

  // The result starts from defaults and copies only the relay directory from `previous`, so
  // anything the document omits reverts to its default rather than keeping the earlier value.
  RuntimeConfig config;
  config.relayDirectoryUrl = previous.relayDirectoryUrl;
  config.apiCodeVersion = version;

  // An absent or non-object section reads from this empty object, so every lookup in it falls back
  // to its default. The lambda holds `empty` by reference, and it outlives every reader built
  // here.
  const boost::json::object empty;
  auto section = [&](std::string_view key) {
    const auto member = reader.objectMember(key);
    return JsonReader(member.hasValue() ? *member.value() : empty,
                      "Discovery document " + std::string(key));
  };
  const auto endpoints = section("endpoints");
  auto endpoint = [&](std::string_view key) { return endpoints.string(key).valueOr(""); };
  // A member that is null, empty or absent leaves the choice to the next one.
  config.apiEndpoint = endpoint("api_client");
  // E.g. an empty "api_client" with "api" set uses "api"; with both empty the document is
  // rejected.
  if (config.apiEndpoint.empty()) config.apiEndpoint = endpoint("api");
  if (config.apiEndpoint.empty()) {
    throw NerixError("Error", "Discovery document: endpoints.api is required");
  }
  config.apiPublicEndpoint = endpoint("api_public");
  // Without a public endpoint the client endpoint serves for both.
  if (config.apiPublicEndpoint.empty()) config.apiPublicEndpoint = config.apiEndpoint;
  config.gatewayEndpoint = endpoint("gateway");
  config.mediaEndpoint = endpoint("media");
  config.staticCdnEndpoint = endpoint("static_cdn");
  config.marketingEndpoint = endpoint("marketing");
  config.adminEndpoint = endpoint("admin");
  config.inviteEndpoint = endpoint("invite");
  config.webAppEndpoint = endpoint("webapp");

  // Only "tenor" is kept as given; any other value, including an absent one, becomes "klipy".
  config.gifProvider = section("gif").string("provider").optional() == "tenor" ? "tenor" : "klipy";
  const auto captcha = section("captcha");
  config.captchaProvider = captcha.string("provider").valueOr("none");
  config.hcaptchaSiteKey = optionalString(captcha, "hcaptcha_site_key");
  config.turnstileSiteKey = optionalString(captcha, "turnstile_site_key");
  if (const auto features = reader.objectMember("features"); features.hasValue()) {
    config.features = *features.value();
  }
  if (const auto sso = reader.objectMember("sso"); sso.hasValue()) config.sso = *sso.value();
  config.publicPushVapidKey = optionalString(section("push"), "public_vapid_key");
  if (reader.has("app_public")) {
    config.sentryDsn = section("app_public").string("sentry_dsn").valueOr("");
  }
  // `if_contains` gives a null pointer when "limits" is absent, and that is what `processLimits`
  // then receives.
  auto processed = processLimits(reader.object().if_contains("limits"));
  config.limits = std::move(processed.config);
  config.currentDefaultsHash = std::move(processed.defaultsHash);
  return config;
}

}  // namespace nerix
