/*
 * Assigns ids to embeds by their content. withIds copies each embed and sets its id from idFor.
 * idFor looks up the embed's serialized form, without its id, in a process-wide map and hands out
 * the next counter value for unseen content.
 */
#include "records/EmbedIdRegistry.hpp"

#include <boost/json/serialize.hpp>

#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"

namespace nerix {

// Constructed on the first call.
EmbedIdRegistry& EmbedIdRegistry::instance() {
  static EmbedIdRegistry registry;
  return registry;
}

std::string EmbedIdRegistry::idFor(const boost::json::object& embed) {
  // Copied member by member: erasing from a Boost.JSON object reorders its members.
  boost::json::object withoutId;
  withoutId.reserve(embed.size());
  for (const auto& member : embed) {
    if (member.key() != "id") withoutId.emplace(member.key(), member.value());
  }
  // The key is serialized text, so it follows member order: the same members in another order
  // count as a different embed. New contents get embed_0, embed_1 and so on.
  auto [it, inserted] = ids_.try_emplace(boost::json::serialize(withoutId));
  if (inserted) it->second = "embed_" + std::to_string(next_++);
  return it->second;
}

boost::json::array EmbedIdRegistry::withIds(const boost::json::array& embeds) {
  boost::json::array out;
  out.reserve(embeds.size());
  for (const auto& embed : embeds) {
    if (!embed.is_object()) {
      throw JsonTypeError("Message: member \"embeds\" must hold objects, got " +
                          std::string(jsonKindName(embed)));
    }
    auto copy = embed.get_object();
    // Any id the embed arrived with is overwritten.
    copy["id"] = idFor(embed.get_object());
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace nerix
