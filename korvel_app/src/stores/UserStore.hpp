#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/InstanceDomain.hpp"
#include "records/RecordContext.hpp"
#include "records/UserCache.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

// Every user the client knows, by id, and which of them is the current user.
class UserStore : public UserCache {
 public:
  // `instance` names the instance the records belong to.
  explicit UserStore(const InstanceDomain& instance);

  UserRecordPtr getUser(Snowflake id) const override;
  std::vector<UserRecordPtr> getUsers() const;
  // The user whose tag equals `tag`.
  UserRecordPtr getUserByTag(std::string_view tag) const;
  UserRecordPtr getCurrentUser() const;
  std::optional<Snowflake> currentUserId() const { return currentUserId_; }
  std::size_t size() const { return users_.size(); }

  // What record builders need: the instance, the current user and this store as their cache.
  RecordContext recordContext();
  std::string instanceDomain() const;

  // The map becomes the current user alone, except the users listed in `keep`, whose records
  // stay (the users of relationships loaded just before).
  void handleConnectionOpen(const boost::json::value& user,
                            const std::vector<Snowflake>& keep = {});
  // The map becomes exactly `users` (READY's users, read completely), one of them current.
  void handleConnectionOpen(std::vector<UserRecordPtr> users, Snowflake currentUserId);
  // Merges into the known record or adds one.
  void handleUserUpdate(const boost::json::value& user, bool clearMissingOptionalFields = false);
  // The record `handleUserUpdate` would store, without storing it; throws JsonTypeError.
  UserRecordPtr updatedUser(const boost::json::value& user,
                            bool clearMissingOptionalFields = false) const;
  void handleUserUpdate(UserRecordPtr user);
  void cacheUsers(const boost::json::array& users);
  // Users an event carried, read completely; observers hear once.
  void cacheUsers(std::vector<UserRecordPtr> users);
  void clear();

  // Record builders put users here without a notification each; `flushChanges` notifies once
  // when any arrived.
  void putUser(UserRecordPtr user) override;
  void flushChanges();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void notify();
  // Puts a record in the map, keeping the current user's private members.
  void store(UserRecordPtr user);

  const InstanceDomain& instance_;
  std::unordered_map<Snowflake, UserRecordPtr> users_;
  std::optional<Snowflake> currentUserId_;
  bool pendingChange_ = false;
  ChangeNotifier changes_;
};

}  // namespace nerix
