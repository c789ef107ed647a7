/*
 * Groups the spoilers of one rendered tree that hold the same web address, so they can be revealed
 * as one. The tree is walked once to list each spoiler with every link and jump-link address
 * inside it, nested spoilers and list items included. A union-find over those addresses then
 * merges all addresses met in one spoiler, and each spoiler is stamped with the first address of
 * its group. The stored spoiler pointers point into the caller's vectors, which stay unresized
 * while assign runs.
 */
#include "lib/markdown/SpoilerGroups.hpp"

#include <algorithm>
#include <unordered_map>

#include "markdown_parser/TextUtils.hpp"
#include "markdown_parser/UrlNormalizer.hpp"

namespace nerix::markdown {

namespace {

struct Spoiler {
  RenderNode* node;
  std::vector<std::string> addresses;
};

// An outer spoiler also gathers the addresses of spoilers nested in it, so outer and inner
// spoilers always end up in one group.
void collectAddresses(const RenderNode& node, std::vector<std::string>& out) {
  const std::string* href = nullptr;
  if (node.kind == RenderKind::Link) href = &node.as<LinkAttributes>().href;
  if (node.kind == RenderKind::JumpLink) href = &node.as<JumpLinkAttributes>().href;
  if (href) {
    if (auto address = SpoilerGroups::normalizeAddress(*href)) out.push_back(std::move(*address));
  }
  for (const auto& child : node.children) collectAddresses(child, out);
  if (node.kind == RenderKind::List) {
    for (const auto& item : node.as<ListAttributes>().items) {
      for (const auto& child : item) collectAddresses(child, out);
    }
  }
}

// Spoilers in reading order, outer ones before those they hold.
void collectSpoilers(std::vector<RenderNode>& nodes, std::vector<Spoiler>& out) {
  for (auto& node : nodes) {
    if (node.kind == RenderKind::Spoiler) {
      Spoiler spoiler{&node, {}};
      collectAddresses(node, spoiler.addresses);
      out.push_back(std::move(spoiler));
    }
    collectSpoilers(node.children, out);
    if (node.kind == RenderKind::List) {
      for (auto& item : node.as<ListAttributes>().items) collectSpoilers(item, out);
    }
  }
}

// Uses path halving: each visited entry is pointed at its grandparent, which keeps later lookups
// short.
std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

std::optional<std::string> SpoilerGroups::normalizeAddress(std::string_view url) {
  auto normalized = UrlNormalizer::normalizeWebUrl(TextUtils::fromUtf8(url));
  if (!normalized) return std::nullopt;
  // Drops one trailing slash, so an address that comes back from the normalizer with a trailing
  // "/" and the same address without it compare equal.
  if (normalized->ends_with('/')) normalized->pop_back();
  return normalized;
}

std::vector<std::pair<std::string, std::string>> SpoilerGroups::assign(
    std::vector<RenderNode>& nodes) {
  std::vector<Spoiler> spoilers;
  collectSpoilers(nodes, spoilers);
  // Addresses in reading order; spoilers join through the addresses they share.
  std::vector<std::string> addresses;
  std::unordered_map<std::string, std::size_t> indexOf;
  std::vector<std::size_t> parent;
  // Gives an address its index in first-seen order. The first time an address is seen, it is added
  // as a set of its own.
  const auto addressIndex = [&](const std::string& address) {
    const auto [it, inserted] = indexOf.emplace(address, addresses.size());
    if (inserted) {
      addresses.push_back(address);
      parent.push_back(parent.size());
    }
    return it->second;
  };
  for (const auto& spoiler : spoilers) {
    if (spoiler.addresses.empty()) continue;
    const auto first = addressIndex(spoiler.addresses.front());
    for (const auto& address : spoiler.addresses) {
      // The root of `first` is looked up again on each pass because an earlier union may have
      // moved it. Example: spoiler A holds x, and spoiler B holds y, then x. x gets index 0 and y
      // gets 1; B joins them under 0, and both spoilers get key x.
      const auto a = findRoot(parent, first);
      const auto b = findRoot(parent, addressIndex(address));
      // The earlier address stays the root, so the key is the group's first address.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  for (auto& spoiler : spoilers) {
    // Spoilers without a web address keep whatever group they already had.
    if (spoiler.addresses.empty()) continue;
    spoiler.node->as<SpoilerAttributes>().group =
        addresses[findRoot(parent, indexOf.at(spoiler.addresses.front()))];
  }
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(addresses.size());
  // Addresses that were never merged map to themselves, for example ("x", "x").
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    out.emplace_back(addresses[i], addresses[findRoot(parent, i)]);
  }
  return out;
}

}  // namespace nerix::markdown
