#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/markdown/RenderContext.hpp"
#include "lib/markdown/RenderEnvironment.hpp"
#include "lib/markdown/RenderNode.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix::markdown {

// A link of the service to a channel or a message: "/channels/@me/C[/M]" or "/channels/G/C[/M]".
struct ServiceChannelLink {
  std::string guildPart;  // "@me" or the guild's id
  Snowflake channelId;
  std::optional<Snowflake> messageId;
  std::string path;
};

// What a link becomes: a jump link (`jump` set) or a link with its click action.
struct LinkDecision {
  std::optional<JumpLinkAttributes> jump;
  LinkAttributes link;
};

// The rules a link is decided by, in order: jump links into known channels, inert links when
// interactions are off, links into unknown channels, the secret link, invites, themes and the
// direct-message home, then the outside world (trusted hosts open at once, others warn first).
class LinkRules {
 public:
  LinkRules(const RenderEnvironment& environment, LinkHosts hosts, bool developerMode,
            std::vector<std::string> trustedDomains);

  // `url` as the parser gave it. An address that cannot be parsed throws nothing: it is a plain,
  // inert link (the caller logs it).
  LinkDecision decide(std::string_view url, const RenderOptions& options) const;
  // A host (lower-case ASCII) the user does not need to be warned about.
  bool isTrustedHost(std::string_view host) const;
  std::optional<ServiceChannelLink> channelLink(std::string_view url) const;

  static bool isParsable(std::string_view url);

 private:
  std::optional<JumpLinkAttributes> jumpLink(const ServiceChannelLink& link, std::string_view url,
                                             const RenderOptions& options) const;
  bool isServiceWebHost(std::string_view host) const;

  const RenderEnvironment& environment_;
  LinkHosts hosts_;
  bool developerMode_;
  bool trustAll_ = false;
  // Normalised entries: exact hosts, and domains trusted with their sub-domains.
  std::vector<std::string> trustedHosts_;
  std::vector<std::string> trustedDomains_;
};

}  // namespace nerix::markdown
