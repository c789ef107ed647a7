/*
 * Converts a remembered account's user data to and from JSON: toJson always writes username and
 * discriminator and adds email and avatar only when set, while fromJson requires a string username
 * and accepts each other member as a string, null or absent.
 */
#include "lib/AccountUserData.hpp"

namespace nerix {
namespace {

// A member that must be a string or absent; false when it is anything else (null reads as
// absent).
bool readOptional(const boost::json::object& object, std::string_view key,
                  std::optional<std::string>& out) {
  const auto* value = object.if_contains(key);
  // Null and missing both leave out untouched and count as valid.
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = std::string(value->get_string());
  return true;
}

}  // namespace

boost::json::object AccountUserData::toJson() const {
  boost::json::object object{{"username", username}, {"discriminator", discriminator}};
  if (email) object["email"] = *email;
  if (avatar) object["avatar"] = *avatar;
  return object;
}

std::optional<AccountUserData> AccountUserData::fromJson(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (!object) return std::nullopt;
  const auto* username = object->if_contains("username");
  if (!username || !username->is_string()) return std::nullopt;
  AccountUserData data;
  data.username = std::string(username->get_string());
  std::optional<std::string> discriminator;
  if (!readOptional(*object, "discriminator", discriminator) ||
      !readOptional(*object, "email", data.email) ||
      !readOptional(*object, "avatar", data.avatar)) {
    return std::nullopt;
  }
  // A missing or null discriminator becomes an empty string, since the field itself isn't
  // optional.
  data.discriminator = discriminator.value_or("");
  return data;
}

}  // namespace nerix
