/*
 * Converts a stored account to and from the JSON record the account database keeps. Snapshots of
 * local keys travel as JSON objects of strings; reading them back skips null members and turns
 * other non-string values into their JSON text. fromJson requires a non-empty userId and accepts
 * several number forms for lastActive, while members of the wrong type for token, instance and
 * isValid are ignored and the defaults stay.
 */
#include "lib/StoredAccount.hpp"

#include <boost/json/serialize.hpp>

#include "lib/NerixError.hpp"

namespace nerix {
namespace {

boost::json::object snapshotToJson(const std::map<std::string, std::string>& snapshot) {
  boost::json::object object;
  for (const auto& [key, value] : snapshot) object[key] = value;
  return object;
}

std::map<std::string, std::string> snapshotFromJson(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (!object) throw JsonTypeError("account snapshot must be an object");
  std::map<std::string, std::string> snapshot;
  for (const auto& [key, item] : *object) {
    if (item.is_null()) continue;
    // A number 5 becomes "5" and true becomes "true"; a string keeps its content without quotes.
    snapshot.emplace(std::string(key),
                     item.is_string() ? std::string(item.get_string()) : serialize(item));
  }
  return snapshot;
}

}  // namespace

boost::json::object StoredAccount::toJson() const {
  boost::json::object record{
      {"userId", userId},
      {"token", token},
      {"localStorageData", snapshotToJson(managedStorageData)},
      {"managedStorageData", snapshotToJson(managedStorageData)},
      {"lastActive", lastActive},
      {"isValid", isValid},
  };
  if (userData) record["userData"] = userData->toJson();
  if (instance) record["instance"] = *instance;
  return record;
}

StoredAccount StoredAccount::fromJson(const boost::json::object& record) {
  StoredAccount account;
  const auto* userId = record.if_contains("userId");
  // An empty userId string is rejected just like a missing one.
  if (!userId || !userId->is_string() || userId->get_string().empty()) {
    throw JsonTypeError("account record without userId");
  }
  account.userId = std::string(userId->get_string());
  if (const auto* token = record.if_contains("token"); token && token->is_string()) {
    account.token = std::string(token->get_string());
  }
  if (const auto* userData = record.if_contains("userData"); userData && !userData->is_null()) {
    account.userData = AccountUserData::fromJson(*userData);
  }
  // The newer member wins; the older one is read only when the newer one is absent or null.
  if (const auto* managed = record.if_contains("managedStorageData");
      managed && !managed->is_null()) {
    account.managedStorageData = snapshotFromJson(*managed);
  } else if (const auto* local = record.if_contains("localStorageData");
             local && !local->is_null()) {
    account.managedStorageData = snapshotFromJson(*local);
  }
  if (const auto* lastActive = record.if_contains("lastActive"); lastActive) {
    if (lastActive->is_int64()) {
      account.lastActive = lastActive->get_int64();
    } else if (lastActive->is_uint64()) {
      account.lastActive = static_cast<std::int64_t>(lastActive->get_uint64());
    } else if (lastActive->is_double()) {
      // A fractional time is truncated toward zero, so 1700.9 reads as 1700.
      account.lastActive = static_cast<std::int64_t>(lastActive->get_double());
    } else if (!lastActive->is_null()) {
      throw JsonTypeError("account lastActive must be a number");
    }
  }
  // Anything other than an object, null included, leaves instance empty.
  if (const auto* instance = record.if_contains("instance"); instance && instance->is_object()) {
    account.instance = instance->get_object();
  }
  if (const auto* isValid = record.if_contains("isValid"); isValid && isValid->is_bool()) {
    account.isValid = isValid->get_bool();
  }
  return account;
}

}  // namespace nerix
