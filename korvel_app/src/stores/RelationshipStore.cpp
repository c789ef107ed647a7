/*
 * Holds the current user's relationship records in a map keyed by user id. The loads replace the
 * whole map, and updates either merge into an existing record through `withUpdates` or build a new
 * one. JSON payloads are parsed with the user store's record context, and the JSON entry points
 * call `users_.flushChanges` afterwards. Each change notifies subscribers through `changes_`.
 */
#include "stores/RelationshipStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "constants/UserEnumerations.hpp"
#include "records/RecordReader.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

RelationshipStore::RelationshipStore(UserStore& users) : users_(users) {}

RelationshipRecordPtr RelationshipStore::getRelationship(Snowflake userId) const {
  const auto found = relationships_.find(userId);
  return found == relationships_.end() ? nullptr : found->second;
}

// The copy is sorted on each call; `getUserIds` below returns ids in the map's unspecified hash
// order instead.
std::vector<RelationshipRecordPtr> RelationshipStore::getRelationships() const {
  std::vector<RelationshipRecordPtr> all;
  all.reserve(relationships_.size());
  for (const auto& [id, relationship] : relationships_) all.push_back(relationship);
  std::sort(all.begin(), all.end(),
            [](const auto& a, const auto& b) { return a->userId() < b->userId(); });
  return all;
}

std::vector<Snowflake> RelationshipStore::getUserIds() const {
  std::vector<Snowflake> ids;
  ids.reserve(relationships_.size());
  for (const auto& [id, relationship] : relationships_) ids.push_back(id);
  return ids;
}

bool RelationshipStore::isBlocked(Snowflake userId) const {
  const auto relationship = getRelationship(userId);
  return relationship && relationship->type() == RelationshipTypes::BLOCKED;
}

void RelationshipStore::loadRelationships(const boost::json::array& relationships) {
  // The records are built into a local map and swapped in at the end, so a payload that throws
  // while parsing leaves `relationships_` as it was.
  std::unordered_map<Snowflake, RelationshipRecordPtr> loaded;
  loaded.reserve(relationships.size());
  const RecordContext context = users_.recordContext();
  for (const auto& payload : relationships) {
    auto record =
        std::make_shared<const RelationshipRecord>(RelationshipRecord::fromJson(payload, context));
    const Snowflake userId = record->userId();
    // Two payloads for the same user id keep the later one.
    loaded.insert_or_assign(userId, std::move(record));
  }
  relationships_ = std::move(loaded);
  // The relationships are told first: READY loads them before it resets the users.
  changes_.notifyChanged();
  users_.flushChanges();
}

// This overload takes ready records and, unlike the JSON one, does not flush the user store.
void RelationshipStore::loadRelationships(std::vector<RelationshipRecordPtr> relationships) {
  std::unordered_map<Snowflake, RelationshipRecordPtr> loaded;
  loaded.reserve(relationships.size());
  for (auto& record : relationships) {
    const Snowflake userId = record->userId();
    loaded.insert_or_assign(userId, std::move(record));
  }
  relationships_ = std::move(loaded);
  changes_.notifyChanged();
}

void RelationshipStore::updateRelationship(const boost::json::value& relationship) {
  auto record = updatedRelationship(relationship, users_.recordContext());
  // Here the users are flushed before the relationship is stored and notified, the reverse of the
  // order in the JSON load.
  users_.flushChanges();
  handleRelationship(std::move(record));
}

RelationshipRecordPtr RelationshipStore::updatedRelationship(const boost::json::value& relationship,
                                                             const RecordContext& context) const {
  // The payload's "id" is used as the user id the map is keyed by; a payload without it throws
  // before anything is looked up.
  const Snowflake id = RecordReader(relationship, "Relationship").requireSnowflake("id");
  const auto existing = getRelationship(id);
  return existing ? std::make_shared<const RelationshipRecord>(
                        existing->withUpdates(relationship, context))
                  : std::make_shared<const RelationshipRecord>(
                        RelationshipRecord::fromJson(relationship, context));
}

void RelationshipStore::handleRelationship(RelationshipRecordPtr relationship) {
  const Snowflake userId = relationship->userId();
  relationships_.insert_or_assign(userId, std::move(relationship));
  changes_.notifyChanged();
}

void RelationshipStore::removeRelationship(Snowflake userId) {
  // Subscribers are told only when a record was actually removed; `clear` below notifies even when
  // the map was already empty.
  if (relationships_.erase(userId) > 0) changes_.notifyChanged();
}

void RelationshipStore::clear() {
  relationships_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
