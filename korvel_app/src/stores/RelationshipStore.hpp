#pragma once

#include <boost/json/value.hpp>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/RelationshipRecord.hpp"

namespace nerix {

class UserStore;

// The current user's friends, blocked users and pending requests, by user id.
class RelationshipStore {
 public:
  explicit RelationshipStore(UserStore& users);

  RelationshipRecordPtr getRelationship(Snowflake userId) const;
  // Sorted by user id.
  std::vector<RelationshipRecordPtr> getRelationships() const;
  std::vector<Snowflake> getUserIds() const;
  bool isBlocked(Snowflake userId) const;

  // Replaces every relationship.
  void loadRelationships(const boost::json::array& relationships);
  void loadRelationships(std::vector<RelationshipRecordPtr> relationships);
  void updateRelationship(const boost::json::value& relationship);
  // The record `updateRelationship` would store, built with `context`; throws JsonTypeError.
  RelationshipRecordPtr updatedRelationship(const boost::json::value& relationship,
                                            const RecordContext& context) const;
  void handleRelationship(RelationshipRecordPtr relationship);
  void removeRelationship(Snowflake userId);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  UserStore& users_;
  std::unordered_map<Snowflake, RelationshipRecordPtr> relationships_;
  ChangeNotifier changes_;
};

}  // namespace nerix
