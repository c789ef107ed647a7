/*
 * Turns a link's address into a render decision: either a jump link into a channel the environment
 * knows, or a plain link tagged with the action a click should take. The constructor lower-cases
 * the service's hosts and normalises the trusted-domain list once, so the later checks in
 * isTrustedHost, isServiceWebHost and codeAfter can compare strings directly. decide tries its
 * rules in a fixed order and returns at the first match: channel links (channelLink, then
 * jumpLink), the app-scheme developer address, invite and theme bases, the direct-message home,
 * and finally Open or Warn by trust. The environment is held by reference and must outlive the
 * object.
 */
#include "lib/markdown/LinkRules.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cctype>

#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UrlNormalizer.hpp"

namespace nerix::markdown {

namespace {

// Casting through unsigned char keeps bytes above 0x7F a valid argument for std::tolower.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empty segments are kept, so "/channels/1/2/" gives "channels", "1", "2", "": four segments. A
// path without a leading "/" gives none. The views point into `path`'s buffer, so the caller's
// string must outlive them.
std::vector<std::string_view> segmentsOf(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.starts_with('/')) return out;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// A positive decimal id.
std::optional<Snowflake> positiveId(std::string_view text) {
  // Snowflake::parse on its own would accept a null id; the isNull check turns that away too.
  const auto id = Snowflake::parse(text);
  return id && !id->isNull() ? id : std::nullopt;
}

// An invite code or a theme id: 2 to 32 letters, digits or "-".
bool isShareCode(std::string_view text) {
  if (text.size() < 2 || text.size() > 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// "host/prefix" → host and path prefix (without trailing "/").
std::pair<std::string, std::string> splitBase(std::string_view base) {
  // E.g. "Host.test/a/" gives host "host.test" and prefix "/a"; "host.test" gives an empty prefix.
  // Only the host is lower-cased, so the prefix still matches by case.
  const auto slash = base.find('/');
  std::string host = lower(base.substr(0, slash));
  std::string prefix = slash == std::string_view::npos ? "" : std::string(base.substr(slash));
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return {std::move(host), std::move(prefix)};
}

// The code after `base` + `marker` in the address, when the address is exactly that.
std::optional<std::string> codeAfter(std::string_view host, std::string_view path,
                                     std::string_view base, std::string_view marker) {
  const auto [baseHost, prefix] = splitBase(base);
  // An empty base host never matches, so an empty base entry or an empty ownHost disables its rule
  // instead of matching addresses that have no host.
  if (baseHost.empty() || host != baseHost) return std::nullopt;
  const std::string start = prefix + std::string(marker);
  if (!path.starts_with(start)) return std::nullopt;
  // The code must be the whole rest of the path. With base "inv.test/x" and marker "/", the path
  // "/x/ab-1" gives "ab-1", but "/x/ab/c" fails because isShareCode rejects "/".
  const auto code = path.substr(start.size());
  if (!isShareCode(code)) return std::nullopt;
  return std::string(code);
}

std::string_view channelKindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Text:
      return "text";
    case ChannelKind::Voice:
      return "voice";
    case ChannelKind::Link:
      return "link";
    case ChannelKind::Category:
      return "category";
    case ChannelKind::DM:
      return "dm";
    case ChannelKind::GroupDM:
      return "group";
    case ChannelKind::PersonalNotes:
      return "notes";
    // Other is labelled as text. The return after the switch covers values outside the
    // enumerators.
    case ChannelKind::Other:
      return "text";
  }
  return "text";
}

// These kinds have no guild, so jumpLink uses the channel's own name as the place.
bool isPrivate(ChannelKind kind) {
  return kind == ChannelKind::DM || kind == ChannelKind::GroupDM ||
         kind == ChannelKind::PersonalNotes;
}

// A trusted-domain entry as a host: lower-case, IDNA ASCII; empty when it is no host.
std::string entryHost(std::string_view entry) {
  const auto url = UrlNormalizer::normalizeWebUrl(TextUtils::fromUtf8("https://" + lower(entry)));
  if (!url) return {};
  const auto parsed = boost::urls::parse_uri(*url);
  return parsed ? lower(parsed->host_address()) : std::string();
}

}  // namespace

LinkRules::LinkRules(const RenderEnvironment& environment, LinkHosts hosts, bool developerMode,
                     std::vector<std::string> trustedDomains)
    : environment_(environment), hosts_(std::move(hosts)), developerMode_(developerMode) {
  // "*" trusts everything, "*.d" trusts d and its sub-domains, and any other entry trusts one
  // exact host. Entries that yield no host are dropped without notice.
  for (const auto& entry : trustedDomains) {
    if (entry == "*") {
      trustAll_ = true;
    } else if (entry.starts_with("*.")) {
      if (auto host = entryHost(std::string_view(entry).substr(2)); !host.empty()) {
        trustedDomains_.push_back(std::move(host));
      }
    } else if (auto host = entryHost(entry); !host.empty()) {
      trustedHosts_.push_back(std::move(host));
    }
  }
  // isServiceWebHost and isTrustedHost compare against hosts the callers lower-case, so these must
  // be lower case too.
  hosts_.ownHost = lower(hosts_.ownHost);
  hosts_.serviceDomain = lower(hosts_.serviceDomain);
  for (auto& host : hosts_.webHosts) host = lower(host);
}

bool LinkRules::isParsable(std::string_view url) {
  return boost::urls::parse_uri(url).has_value();
}

bool LinkRules::isServiceWebHost(std::string_view host) const {
  // An empty host never counts, even when ownHost is empty.
  if (host.empty()) return false;
  if (host == hosts_.ownHost) return true;
  return std::find(hosts_.webHosts.begin(), hosts_.webHosts.end(), host) != hosts_.webHosts.end();
}

bool LinkRules::isTrustedHost(std::string_view host) const {
  if (trustAll_) return true;
  if (host.empty()) return false;
  // A host is within a domain when it equals it, or ends with it right after a ".". With
  // "svc.test", "a.svc.test" is within but "xsvc.test" is not.
  const auto within = [host](std::string_view domain) {
    return !domain.empty() &&
           (host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                               host[host.size() - domain.size() - 1] == '.'));
  };
  if (host == hosts_.ownHost || within(hosts_.serviceDomain)) return true;
  if (std::find(trustedHosts_.begin(), trustedHosts_.end(), host) != trustedHosts_.end()) {
    return true;
  }
  return std::any_of(trustedDomains_.begin(), trustedDomains_.end(), within);
}

std::optional<ServiceChannelLink> LinkRules::channelLink(std::string_view url) const {
  const auto parsed = boost::urls::parse_uri(url);
  // Only http(s) addresses with an authority on a service web host qualify. The path must be
  // "channels", a guild part, a positive channel id and an optional positive message id. E.g.
  // "/channels/1/5/" has four segments, and its empty fourth one fails positiveId.
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  const auto scheme = lower(parsed->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!isServiceWebHost(lower(parsed->host_address()))) return std::nullopt;
  const std::string path(parsed->encoded_path());
  const auto segments = segmentsOf(path);
  if (segments.size() < 3 || segments.size() > 4 || segments[0] != "channels") return std::nullopt;
  // The guild part is checked only for form; its value is never looked up, so the channel alone
  // decides the jump.
  if (segments[1] != "@me" && !positiveId(segments[1])) return std::nullopt;
  const auto channelId = positiveId(segments[2]);
  if (!channelId) return std::nullopt;
  ServiceChannelLink link{std::string(segments[1]), *channelId, std::nullopt, path};
  if (segments.size() == 4) {
    link.messageId = positiveId(segments[3]);
    if (!link.messageId) return std::nullopt;
  }
  return link;
}

std::optional<JumpLinkAttributes> LinkRules::jumpLink(const ServiceChannelLink& link,
                                                      std::string_view url,
                                                      const RenderOptions& options) const {
  const auto channel = environment_.channel(link.channelId);
  // An unknown channel gives nothing, and decide then reports ChannelAccessDenied.
  if (!channel) return std::nullopt;
  JumpLinkAttributes jump;
  jump.href = std::string(url);
  jump.path = link.path;
  jump.message = link.messageId.has_value();
  // inert is set here and not by skipping the jump, because decide returns jump links before it
  // checks disableInteractions.
  jump.inert =
      options.disableInteractions || options.context == RenderContext::RESTRICTED_INLINE_REPLY;
  if (isPrivate(channel->kind)) {
    if (!channel->name.empty()) {
      jump.placeName = channel->name;
      jump.placeKind = std::string(channelKindName(channel->kind));
    }
  } else if (channel->guildId) {
    if (const auto guild = environment_.guild(*channel->guildId)) {
      jump.placeName = guild->name;
      jump.placeIcon = guild->iconUrl;
    }
    // Message links leave channelName unset, so their label names only the place.
    if (!jump.message && !channel->name.empty()) {
      jump.channelName = channel->name;
      jump.channelKind = std::string(channelKindName(channel->kind));
    }
  }
  if (jump.message) {
    // E.g. a message link in guild "G" gives "Jump to the message in G". A channel link to channel
    // "general" gives "Jump to general", because the channel name wins over the place.
    jump.label = jump.placeName ? "Jump to the message in " + *jump.placeName
                                : std::string("Jump to the linked message");
  } else {
    const auto& labelText = jump.channelName ? jump.channelName : jump.placeName;
    jump.label = labelText ? "Jump to " + *labelText : std::string("Jump to the linked channel");
  }
  return jump;
}

LinkDecision LinkRules::decide(std::string_view url, const RenderOptions& options) const {
  LinkDecision decision;
  // href is set first, so an address that fails to parse still becomes a link carrying
  // LinkAttributes' default action.
  decision.link.href = std::string(url);
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return decision;

  const auto channel = channelLink(url);
  if (channel) {
    if (auto jump = jumpLink(*channel, url, options)) {
      decision.jump = std::move(jump);
      return decision;
    }
  }
  // With interactions off, every link that is not a jump keeps the default action.
  if (options.disableInteractions) return decision;
  if (channel) {
    decision.link.action = LinkAction::ChannelAccessDenied;
    return decision;
  }

  const auto scheme = lower(parsed->scheme());
  if (scheme == lower(hosts_.appScheme)) {
    const auto rest = lower(url.substr(parsed->scheme().size() + 1));
    if (rest == "//dev" || rest == "//dev/") {
      decision.link.action =
          developerMode_ ? LinkAction::DeveloperSettings : LinkAction::SecretLink;
      return decision;
    }
  }

  // Addresses without an authority (mailto: and the like) get an empty host. Such a host is never
  // trusted unless everything is.
  const auto host = parsed->has_authority() ? lower(parsed->host_address()) : std::string();
  const bool web = scheme == "http" || scheme == "https";
  if (web) {
    const std::string path(parsed->encoded_path());
    // Invite bases are tried before ownHost "/invite/", then theme bases, then the direct-message
    // home. The first match wins.
    for (const auto& base : hosts_.inviteBases) {
      if (auto code = codeAfter(host, path, base, "/")) {
        decision.link.action = LinkAction::Invite;
        decision.link.argument = std::move(*code);
        return decision;
      }
    }
    if (auto code = codeAfter(host, path, hosts_.ownHost, "/invite/")) {
      decision.link.action = LinkAction::Invite;
      decision.link.argument = std::move(*code);
      return decision;
    }
    for (const auto& base : hosts_.themeBases) {
      if (auto id = codeAfter(host, path, base, "/theme/")) {
        decision.link.action = LinkAction::Theme;
        decision.link.argument = std::move(*id);
        return decision;
      }
    }
    if (isServiceWebHost(host) && (path == "/channels/@me" || path == "/channels/@me/")) {
      decision.link.action = LinkAction::Route;
      decision.link.argument = "/channels/@me";
      return decision;
    }
  }

  // trustAll_ opens any parsed address, whatever its scheme. Otherwise only http(s) on a trusted
  // host opens. Every other address warns and carries its host, which may be empty.
  if (trustAll_ || (web && isTrustedHost(host))) {
    decision.link.action = LinkAction::Open;
  } else {
    decision.link.action = LinkAction::Warn;
    decision.link.argument = host;
  }
  return decision;
}

}  // namespace nerix::markdown
