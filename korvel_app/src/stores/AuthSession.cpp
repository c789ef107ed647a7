/*
 * Turns the service's auth-session JSON into an `AuthSession` and formats its client info for
 * display. `fromJson` reads through `JsonReader`: `id_hash` is required, while the other members
 * are optional and `current` defaults to false. `ClientInfo` and `Location` are built only when
 * their objects are present. The display helpers treat an empty string exactly like a missing one.
 */
#include "stores/AuthSession.hpp"

#include "lib/JsonReader.hpp"

namespace nerix {
namespace {

// Mapping "" to nullopt lets `value_or` apply its fallback to empty strings too; an os of ""
// therefore yields "Unknown".
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string AuthSession::operatingSystem() const {
  const auto os = clientInfo ? nonEmpty(clientInfo->os) : std::nullopt;
  return os.value_or("Unknown");
}

std::string AuthSession::platform() const {
  const auto name = clientInfo ? nonEmpty(clientInfo->platform) : std::nullopt;
  return name.value_or("Unknown");
}

std::optional<std::string> AuthSession::locationText() const {
  if (!clientInfo || !clientInfo->location) return std::nullopt;
  const auto& location = *clientInfo->location;
  std::string text;
  // A city of "Oslo", a region of "" and a country of "Norway" give "Oslo, Norway". The separator
  // is added only once some earlier part has been written.
  for (const auto& part : {location.city, location.region, location.country}) {
    if (!part || part->empty()) continue;
    if (!text.empty()) text += ", ";
    text += *part;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

AuthSession AuthSession::fromJson(const boost::json::value& value) {
  const auto reader = JsonReader::of(value, "auth session");
  AuthSession session;
  session.idHash = reader.requireString("id_hash");
  session.approxLastUsedAt = reader.string("approx_last_used_at").optional();
  session.current = reader.boolean("current").valueOr(false);
  const auto info = reader.objectMember("client_info");
  // With no client_info, `clientInfo` stays nullopt, and the display helpers return "Unknown" or
  // nullopt.
  if (info.hasValue()) {
    const JsonReader infoReader(*info.value(), "auth session client_info");
    ClientInfo clientInfo;
    clientInfo.os = infoReader.string("os").optional();
    clientInfo.platform = infoReader.string("platform").optional();
    const auto location = infoReader.objectMember("location");
    if (location.hasValue()) {
      const JsonReader locationReader(*location.value(), "auth session location");
      clientInfo.location = Location{locationReader.string("city").optional(),
                                     locationReader.string("region").optional(),
                                     locationReader.string("country").optional()};
    }
    session.clientInfo = std::move(clientInfo);
  }
  return session;
}

}  // namespace nerix
