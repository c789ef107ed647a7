/*
 * Tests how typed server addresses become an API endpoint, a discovery URL and a short label. It
 * also covers reading a discovery document into a RuntimeConfig, with endpoint fallbacks and
 * refusal of incompatible or malformed documents, and copying every saved field out and back. The
 * last test builds media, webhook and query URLs from the endpoints. Most tests run a table of
 * cases in a loop and attach the input to each failed expectation.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "lib/NerixError.hpp"
#include "stores/EndpointDiscovery.hpp"
#include "stores/RuntimeConfig.hpp"
#include "stores/RuntimeUrls.hpp"

namespace nerix {
namespace {

TEST(EndpointDiscovery, NormalisesWhatUsersTypeAndFindsTheDiscoveryDocument) {
  struct Case {
    const char* input;
    const char* endpoint;
    const char* discovery;
  };
  // A bare host gets https and /api. Surrounding blanks and trailing slashes are dropped, an
  // existing path is kept, and a query and fragment carry over to both URLs. "/api" is resolved
  // against the fallback base, and the case of the scheme and host is left as typed.
  const Case cases[] = {
      {"chat.example.org", "https://chat.example.org/api",
       "https://chat.example.org/.well-known/korvel"},
      {"  https://chat.example.org/  ", "https://chat.example.org/api",
       "https://chat.example.org/.well-known/korvel"},
      {"https://example.org/nerix/api/", "https://example.org/nerix/api",
       "https://example.org/.well-known/korvel"},
      {"https://example.org/deep/path///?x=1#f", "https://example.org/deep/path?x=1#f",
       "https://example.org/.well-known/korvel?x=1#f"},
      {"/api", "http://127.0.0.1:8080/api", "http://127.0.0.1:8080/.well-known/korvel"},
      {"http://127.0.0.1:49427", "http://127.0.0.1:49427/api",
       "http://127.0.0.1:49427/.well-known/korvel"},
      {"HTTPS://Example.org:8443/api", "HTTPS://Example.org:8443/api",
       "HTTPS://Example.org:8443/.well-known/korvel"},
  };
  for (const auto& c : cases) {
    // The second argument is the base used for relative input such as "/api" and for the scheme of
    // a bare address.
    const auto endpoint = EndpointDiscovery::normalizeEndpoint(c.input, "http://127.0.0.1:8080/");
    EXPECT_EQ(endpoint, c.endpoint) << c.input;
    EXPECT_EQ(EndpointDiscovery::discoveryUrl(endpoint), c.discovery) << c.input;
  }
  // Blank or whitespace-only input throws, whatever the base is.
  for (const auto* blank : {"", "   ", "\t\n"}) {
    try {
      EndpointDiscovery::normalizeEndpoint(blank, "");
      FAIL();
    } catch (const NerixError& error) {
      EXPECT_STREQ(error.what(), "API endpoint is required");
    }
  }
  // Text that does not parse as a URL still has its path replaced, without throwing.
  EXPECT_EQ(EndpointDiscovery::discoveryUrl("https://[bad/api/"),
            "https://[bad/.well-known/korvel");
  EXPECT_EQ(EndpointDiscovery::instanceLabel("https://chat.example.org/api"), "chat.example.org");
  // A lone /api path is dropped from the label, but a longer path and the port stay. Text that is
  // not a URL is returned as it is.
  EXPECT_EQ(EndpointDiscovery::instanceLabel("https://example.org:8443/nerix/api"),
            "example.org:8443/nerix/api");
  EXPECT_EQ(EndpointDiscovery::instanceLabel("not a url"), "not a url");
}

// Builds a compatible document with four endpoints. extra is spliced in just before the closing
// brace, so any extra text must start with a comma.
boost::json::value document(const char* extra = "") {
  return boost::json::parse(std::string(
                                R"({"api_code_version":1,"endpoints":{"api":"https://a.example/api",
      "gateway":"wss://a.example/gateway","media":"https://media.example","invite":"https://a.example/invite/"}
      )") + extra + "}");
}

TEST(RuntimeConfig, ReadsTheDiscoveryDocument) {
  // previous supplies the relay directory URL, which the document cannot set.
  RuntimeConfig previous;
  previous.relayDirectoryUrl = "https://relays.example";
  const auto config = RuntimeConfig::fromDiscoveryDocument(
      document(
          R"(,"gif":{"provider":"TENOR"},"captcha":{"provider":"hcaptcha","hcaptcha_site_key":"k"},
                  "features":{"self_hosted":true,"x":1},"sso":{"enabled":true},
                  "limits":{"version":2,"defaultsHash":"h1","traitDefinitions":[],
                            "rules":[{"id":"r","overrides":{"max_bookmarks":300}}]},
                  "app_public":{"sentry_dsn":"https://dsn"})"),
      previous);
  EXPECT_EQ(config.apiEndpoint, "https://a.example/api");
  EXPECT_EQ(config.apiPublicEndpoint, "https://a.example/api") << "falls back to the API endpoint";
  // The provider match is case-sensitive: "TENOR" is not "tenor", so the default klipy is chosen.
  EXPECT_EQ(config.gifProvider, "klipy") << "only exactly \"tenor\" selects tenor";
  EXPECT_EQ(config.captchaProvider, "hcaptcha");
  EXPECT_EQ(config.hcaptchaSiteKey, "k");
  EXPECT_EQ(config.turnstileSiteKey, std::nullopt);
  EXPECT_EQ(config.features.at("x"), 1) << "features are taken whole";
  EXPECT_TRUE(config.sso.has_value());
  EXPECT_EQ(config.currentDefaultsHash, "h1");
  ASSERT_EQ(config.limits.rules.size(), 1u);
  EXPECT_EQ(config.limits.rules[0].limits.at("max_bookmarks"), 300);
  // The rule set only max_bookmarks, yet its map also holds max_message_length at 2000.
  EXPECT_EQ(config.limits.rules[0].limits.at("max_message_length"), 2000);
  EXPECT_EQ(config.sentryDsn, "https://dsn");
  EXPECT_EQ(config.relayDirectoryUrl, "https://relays.example") << "never from the document";

  const auto clientApi = RuntimeConfig::fromDiscoveryDocument(
      boost::json::parse(R"({"api_code_version":2,"endpoints":{"api":"https://a/api",
          "api_client":"https://c/api","api_public":"https://p/api"},"gif":{"provider":"tenor"}})"),
      {});
  // api_client, when present, is preferred over api, and api_public gives the public endpoint
  // separately.
  EXPECT_EQ(clientApi.apiEndpoint, "https://c/api");
  EXPECT_EQ(clientApi.apiPublicEndpoint, "https://p/api");
  EXPECT_EQ(clientApi.gifProvider, "tenor");
  EXPECT_EQ(clientApi.apiCodeVersion, 2);
}

// A null or empty endpoint member counts as missing: the fallback applies.
TEST(RuntimeConfig, NullOrEmptyApiEndpointsFallBack) {
  struct Case {
    const char* endpoints;
    const char* api;
    const char* apiPublic;
  };
  // Null and the empty string behave alike. api_public falls back to whichever API endpoint was
  // chosen, and a null api is enough when api_client is set.
  const Case cases[] = {
      {R"({"api":"https://a/api","api_client":null,"api_public":null})", "https://a/api",
       "https://a/api"},
      {R"({"api":"https://a/api","api_client":"","api_public":""})", "https://a/api",
       "https://a/api"},
      {R"({"api":"https://a/api","api_client":"https://c/api","api_public":null})", "https://c/api",
       "https://c/api"},
      {R"({"api":null,"api_client":"https://c/api"})", "https://c/api", "https://c/api"},
  };
  for (const auto& c : cases) {
    const auto config = RuntimeConfig::fromDiscoveryDocument(
        boost::json::parse(std::string(R"({"api_code_version":1,"endpoints":)") + c.endpoints +
                           "}"),
        {});
    EXPECT_EQ(config.apiEndpoint, c.api) << c.endpoints;
    EXPECT_EQ(config.apiPublicEndpoint, c.apiPublic) << c.endpoints;
  }
}

TEST(RuntimeConfig, RefusesIncompatibleOrMalformedDocuments) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The version is checked before the endpoints, so a document without api_code_version fails on
  // that even though it has an endpoints object. A version given as a string is a type error, not
  // an incompatibility.
  const Case cases[] = {
      {R"({"api_code_version":0})",
       "Incompatible server (code version 0); this client requires 1."},
      {R"({"api_code_version":-3})",
       "Incompatible server (code version -3); this client requires 1."},
      {R"({"api_code_version":"1"})",
       "Discovery document: member \"api_code_version\" must be an integer, got string"},
      {R"({"endpoints":{}})", "Discovery document: api_code_version must be an integer"},
      {R"([1,2])", "Discovery document: expected an object, got array"},
      {R"({"api_code_version":1,"endpoints":{"api":7}})",
       "Discovery document endpoints: member \"api\" must be a string, got number"},
      {R"({"api_code_version":1,"endpoints":[]})",
       "Discovery document: member \"endpoints\" must be an object, got array"},
      // Without any API endpoint the instance cannot be used: discovery fails at once.
      {R"({"api_code_version":1,"endpoints":{"api":null,"api_client":null}})",
       "Discovery document: endpoints.api is required"},
      {R"({"api_code_version":1})", "Discovery document: endpoints.api is required"},
  };
  for (const auto& c : cases) {
    try {
      RuntimeConfig::fromDiscoveryDocument(boost::json::parse(c.json), {});
      FAIL() << c.json;
    } catch (const NerixError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.json;
    }
  }
}

TEST(RuntimeConfig, SavedFormRoundTrips) {
  auto config = RuntimeConfig::fromDiscoveryDocument(document(R"(,"sso":{"enabled":true})"), {});
  RuntimeConfig restored;
  // Copies each field through its JSON form into an empty config. Equality afterwards shows no
  // field is lost on the way.
  for (const auto& name : RuntimeConfig::fieldNames()) {
    restored.setFieldFromJson(name, config.fieldToJson(name));
  }
  EXPECT_EQ(restored, config);
  // A JSON value of the wrong type for a field throws JsonTypeError rather than being converted.
  EXPECT_THROW(restored.setFieldFromJson("apiEndpoint", 5), JsonTypeError);
  EXPECT_THROW(restored.setFieldFromJson("features", "x"), JsonTypeError);
}

TEST(RuntimeUrls, BuildsAddressesFromTheEndpoints) {
  const auto config = RuntimeConfig::fromDiscoveryDocument(document(), {});
  EXPECT_EQ(
      RuntimeUrls::mediaUrl(config, "avatars/1/a.png",
                            {"webp", 128, std::nullopt, "lossless", true}),
      "https://media.example/avatars/1/a.png?format=webp&width=128&quality=lossless&animated=true");
  EXPECT_EQ(RuntimeUrls::mediaUrl(config, "x.png"), "https://media.example/x.png");
  // Only the media options are removed: size stays. When nothing is left, the "?" goes too.
  EXPECT_EQ(RuntimeUrls::stripMediaParameters(
                "https://media.example/a.png?size=1&format=webp&width=128&animated=false"),
            "https://media.example/a.png?size=1");
  EXPECT_EQ(RuntimeUrls::stripMediaParameters("https://media.example/a.png?format=webp"),
            "https://media.example/a.png");
  EXPECT_EQ(RuntimeUrls::webhookUrl(config, "12", "tok"), "https://a.example/api/webhooks/12/tok");
  // Values are percent-encoded, so a space becomes %20, and a nullopt value drops its key. An
  // existing key in the URL is replaced, not duplicated.
  EXPECT_EQ(RuntimeUrls::withQuery("/channels/1", {{"a", "1 2"}, {"b", std::nullopt}}),
            "/channels/1?a=1%202");
  EXPECT_EQ(RuntimeUrls::withQuery("channels", {{"a", "x"}}), "channels?a=x");
  EXPECT_EQ(RuntimeUrls::withQuery("https://h/p?a=1", {{"a", "2"}}), "https://h/p?a=2");
}

}  // namespace
}  // namespace nerix
