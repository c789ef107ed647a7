// What a link becomes and what a click on it does.
#include <gtest/gtest.h>

#include <ostream>

#include "FakeRenderEnvironment.hpp"
#include "lib/markdown/LinkRules.hpp"
#include "support/CaseName.hpp"

namespace nerix {
namespace {

using markdown::LinkAction;
using markdown::RenderContext;
using markdown::RenderOptions;

// One table row: the expected click action and its argument. The name becomes the test's name
// through PrintTo and CaseName.
struct LinkCase {
  const char* name;
  const char* url;
  LinkAction action;
  const char* argument;
};
// Printing only the name keeps gtest failure output short and lets a row be found by name.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkRulesTest : public ::testing::Test {
 protected:
  // Builds a new LinkRules on each call, from the environment's current link hosts, developer mode
  // and trusted domains. Settings changed earlier in a test therefore apply. Options default to a
  // default-constructed RenderOptions.
  markdown::LinkDecision decide(std::string_view url, RenderOptions options = {}) {
    const auto settings = rig.environment.settings();
    return markdown::LinkRules(rig.environment, rig.environment.linkHosts(), settings.developerMode,
                               settings.trustedDomains)
        .decide(url, options);
  }
  // Puts the jump attributes into a JumpLink node so they can be compared as the page would
  // receive them. When the decision has no jump, it returns a fixed sentence that no JSON can
  // equal.
  std::string jumpJson(std::string_view url, RenderOptions options = {}) {
    const auto decision = decide(url, options);
    if (!decision.jump) return "not a jump link";
    markdown::RenderNode node;
    node.kind = markdown::RenderKind::JumpLink;
    node.attributes = *decision.jump;
    return boost::json::serialize(node.toJson());
  }

  test::RenderRig rig;
};

class LinkActionTest : public LinkRulesTest, public ::testing::WithParamInterface<LinkCase> {};

// A plain link keeps the address it was given as its href, unchanged.
TEST_P(LinkActionTest, DecidesWhatAClickDoes) {
  const auto decision = decide(GetParam().url);
  ASSERT_FALSE(decision.jump);
  EXPECT_EQ(decision.link.action, GetParam().action);
  EXPECT_EQ(decision.link.argument, GetParam().argument);
  EXPECT_EQ(decision.link.href, GetParam().url);
}

// Invite codes must be 2 to 32 characters: "a" has 1 and the long one has 33 (10 + 10 + 10 + 3),
// so both fall through to a warning. A warning's argument is the host, which a mailto address does
// not have. A subdomain must end in "." plus the service domain, which "evilnerix.test" does not.
const LinkCase ACTIONS[] = {
    // A link into a channel the client does not know.
    {"UnknownChannel", "https://app.nerix.test/channels/100/999/5", LinkAction::ChannelAccessDenied,
     ""},
    {"UnknownPrivateChannel", "https://nerix.test/channels/@me/998",
     LinkAction::ChannelAccessDenied, ""},
    // Invites: the invite address base, or this host's "/invite/" path; 2 to 32 characters.
    {"InviteBase", "https://nrx.gg/abc-12", LinkAction::Invite, "abc-12"},
    {"InviteBaseWithPath", "https://nerix.test/join/Zx9", LinkAction::Invite, "Zx9"},
    {"InvitePathOfThisHost", "https://app.nerix.test/invite/Zx9", LinkAction::Invite, "Zx9"},
    {"InviteCodeTooShort", "https://nrx.gg/a", LinkAction::Warn, "nrx.gg"},
    {"InviteCodeTooLong", "https://nrx.gg/abcdefghijabcdefghijabcdefghijabc", LinkAction::Warn,
     "nrx.gg"},
    // Themes of the web application and the marketing site.
    {"ThemeOfTheWebApp", "https://app.nerix.test/theme/dark-1", LinkAction::Theme, "dark-1"},
    {"ThemeOfTheSite", "https://nerix.test/theme/solar", LinkAction::Theme, "solar"},
    // The direct-message home stays inside the client.
    {"Home", "https://app.nerix.test/channels/@me", LinkAction::Route, "/channels/@me"},
    // The rest of the world: the client's own host and the service's domains are trusted.
    {"OwnHost", "https://app.nerix.test/settings", LinkAction::Open, ""},
    {"ServiceDomain", "https://nerix.test/download", LinkAction::Open, ""},
    {"ServiceSubDomain", "https://cdn.nerix.test/file.png", LinkAction::Open, ""},
    {"LookAlikeOfTheServiceDomain", "https://evilnerix.test/", LinkAction::Warn, "evilnerix.test"},
    {"Untrusted", "https://example.com/x?y=1", LinkAction::Warn, "example.com"},
    {"MailHasNoHostToTrust", "mailto:ada@example.com", LinkAction::Warn, ""},
    // The secret link of the application's own scheme.
    {"SecretLink", "nerix://dev", LinkAction::SecretLink, ""},
    {"Unparsable", "http://exa mple.com", LinkAction::None, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, LinkActionTest, ::testing::ValuesIn(ACTIONS), testing::CaseName());

// A link with a message id carries "msg" and a label naming the place. A link without one names
// the channel and its kind. In a DM link the place is the channel and has kind "dm". An id of 0 is
// rejected.
TEST_F(LinkRulesTest, MessageAndChannelLinksOfKnownChannelsJump) {
  EXPECT_EQ(
      jumpJson("https://app.nerix.test/channels/100/101/555"),
      R"({"t":"jump","href":"https://app.nerix.test/channels/100/101/555","path":"/channels/100/101/555","label":"Jump to the message in Nerix Lounge","place":{"name":"Nerix Lounge"},"msg":true})");
  EXPECT_EQ(
      jumpJson("https://nerix.test/channels/100/101"),
      R"({"t":"jump","href":"https://nerix.test/channels/100/101","path":"/channels/100/101","label":"Jump to general","place":{"name":"Nerix Lounge"},"channel":{"name":"general","kind":"text"}})");
  EXPECT_EQ(
      jumpJson("https://app.nerix.test/channels/@me/500/7"),
      R"({"t":"jump","href":"https://app.nerix.test/channels/@me/500/7","path":"/channels/@me/500/7","label":"Jump to the message in Grace","place":{"name":"Grace","kind":"dm"},"msg":true})");
  // Another host's "/channels/" path is no jump link.
  EXPECT_EQ(jumpJson("https://example.com/channels/100/101"), "not a jump link");
  // Ids are positive integers.
  EXPECT_EQ(jumpJson("https://app.nerix.test/channels/100/0"), "not a jump link");
}

// A reply preview and disabled interactions both make a jump link inert. Every other link's action
// becomes None, even a link that would otherwise be denied or warned about.
TEST_F(LinkRulesTest, JumpLinksAreInertInReplyPreviewsAndWithoutInteractions) {
  RenderOptions reply;
  reply.context = RenderContext::RESTRICTED_INLINE_REPLY;
  EXPECT_NE(jumpJson("https://app.nerix.test/channels/100/101/5", reply).find(R"("inert":true)"),
            std::string::npos);
  RenderOptions inert;
  inert.disableInteractions = true;
  EXPECT_NE(jumpJson("https://app.nerix.test/channels/100/101/5", inert).find(R"("inert":true)"),
            std::string::npos);
  // Every other link is only link-styled text then.
  const auto decision = decide("https://app.nerix.test/channels/100/999/5", inert);
  EXPECT_EQ(decision.link.action, LinkAction::None);
  EXPECT_EQ(decide("https://example.com", inert).link.action, LinkAction::None);
}

// The same secret link that otherwise gives SecretLink opens the developer settings once developer
// mode is on.
TEST_F(LinkRulesTest, DevelopersGetTheirSettingsFromTheSecretLink) {
  rig.environment.renderSettings.developerMode = true;
  EXPECT_EQ(decide("nerix://dev").link.action, LinkAction::DeveloperSettings);
}

struct TrustCase {
  const char* name;
  std::vector<std::string> trusted;
  const char* url;
  bool opensAtOnce;
};
void PrintTo(const TrustCase& c, std::ostream* os) {
  *os << c.name;
}
class TrustedHostTest : public LinkRulesTest, public ::testing::WithParamInterface<TrustCase> {};

// The list is replaced before decide(), which reads it on that call.
TEST_P(TrustedHostTest, OpensWithoutAWarning) {
  rig.environment.renderSettings.trustedDomains = GetParam().trusted;
  const auto action = decide(GetParam().url).link.action;
  EXPECT_EQ(action, GetParam().opensAtOnce ? LinkAction::Open : LinkAction::Warn);
}

// An exact entry matches only that host, in any case. "*." covers the domain itself and subdomains
// at any depth, but not a host that merely ends in the same letters. "*" covers every link, even
// one without a host. A non-ASCII entry matches the ASCII-compatible host form shown in its row.
const TrustCase TRUST[] = {
    {"ExactEntry", {"example.com"}, "https://example.com/x", true},
    {"ExactEntryIgnoresCase", {"Example.COM"}, "https://EXAMPLE.com/x", true},
    {"ExactEntryNotSubDomains", {"example.com"}, "https://www.example.com/", false},
    {"WildcardCoversSubDomains", {"*.example.org"}, "https://a.b.example.org/", true},
    {"WildcardCoversTheDomain", {"*.example.org"}, "https://example.org/", true},
    {"WildcardNotLookAlikes", {"*.example.org"}, "https://badexample.org/", false},
    {"Everything", {"*"}, "https://anything.example/", true},
    {"EverythingEvenMail", {"*"}, "mailto:ada@example.com", true},
    {"InternationalEntry", {"bücher.example"}, "https://xn--bcher-kva.example/", true},
    {"OtherEntriesOnly", {"example.com", "*.example.org"}, "https://example.net/", false},
};
INSTANTIATE_TEST_SUITE_P(Table, TrustedHostTest, ::testing::ValuesIn(TRUST), testing::CaseName());

// The same decision shows up in the render as "do" and "arg": a masked link to a trusted host
// opens, a three-letter code on the invite base is an invite, and an unknown channel is denied.
// decideLink on the renderer gives the same action as the rendered node.
TEST_F(LinkRulesTest, RenderedLinksCarryTheirDecision) {
  rig.environment.renderSettings.trustedDomains = {"example.com"};
  EXPECT_EQ(
      rig.render(
          "[docs](https://example.com/d) https://nrx.gg/abc <https://nerix.test/channels/100/999>",
          rig.message()),
      R"({"c":[{"t":"link","href":"https://example.com/d","c":["docs"],"do":"open"}," ",{"t":"link","href":"https://nrx.gg/abc","c":["https://nrx.gg/abc"],"do":"invite","arg":"abc"}," ",{"t":"link","href":"https://nerix.test/channels/100/999","c":["https://nerix.test/channels/100/999"],"do":"denied"}]})");
  EXPECT_EQ(rig.renderer.decideLink("https://example.com/d", rig.message()).link.action,
            LinkAction::Open);
}

}  // namespace
}  // namespace nerix
