/*
 * Builds, updates, compares and serialises the current user's relationship with another user. When
 * a payload embeds a user object, storeUser puts it in the user cache and the record keeps only
 * that user's id. toJSON looks the user up again in a cache to write it back.
 */
#include "records/RelationshipRecord.hpp"

#include "records/CachedUsers.hpp"
#include "records/RecordReader.hpp"
#include "records/UserCache.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

namespace {

// The id of the embedded user, cached on the way; nullopt without one.
std::optional<Snowflake> embeddedUser(const RecordReader& reader, const RecordContext& context) {
  // Only an object counts; a missing or null user leaves the caller's fallback in place.
  if (!reader.object("user").hasValue()) return std::nullopt;
  return storeUser(reader.json().object().at("user"), context)->id();
}

}  // namespace

RelationshipRecord RelationshipRecord::fromJson(const boost::json::value& payload,
                                                const RecordContext& context) {
  const RecordReader reader(payload, "Relationship");
  RelationshipRecord relationship;
  relationship.instanceId_ = context.instanceId;
  relationship.id_ = reader.requireSnowflake("id");
  relationship.type_ = reader.requireInt32("type");
  // Without an embedded user, the other user's id is the relationship id.
  relationship.userId_ = embeddedUser(reader, context).value_or(relationship.id_);
  relationship.since_ = reader.time("since").optional();
  relationship.nickname_ = reader.string("nickname").optional();
  return relationship;
}

RelationshipRecord RelationshipRecord::withUpdates(const boost::json::value& partial,
                                                   const RecordContext& context) const {
  const RecordReader reader(partial, "Relationship update");
  RelationshipRecord next = *this;
  updateValue(next.type_, reader.int32("type"));
  if (const auto user = embeddedUser(reader, context)) next.userId_ = *user;
  // Unlike the nickname, a null since is ignored and the old time is kept.
  updateValue(next.since_, reader.time("since"));
  // A nickname is cleared with null.
  updateKey(next.nickname_, reader.string("nickname"));
  return next;
}

bool RelationshipRecord::equals(const RelationshipRecord& other) const {
  return instanceId_ == other.instanceId_ && id_ == other.id_ && type_ == other.type_ &&
         userId_ == other.userId_ && since_ == other.since_ && nickname_ == other.nickname_;
}

boost::json::object RelationshipRecord::toJSON(const UserCache* users) const {
  boost::json::object out;
  out["id"] = id_.toString();
  out["type"] = type_;
  // With no cache, or with a user the cache does not hold, the output has no user member at all.
  const auto user = users ? users->getUser(userId_) : nullptr;
  if (user) out["user"] = user->toJSON();
  out["since"] = timeToJson(since_);
  out["nickname"] = optionalToJson(nickname_);
  return out;
}

}  // namespace nerix
