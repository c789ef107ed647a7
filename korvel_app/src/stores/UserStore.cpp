/*
 * Maps user ids to shared immutable user records and remembers which id is the current user.
 * Connection opens replace the whole map, while updates and caches merge records in through
 * `store`. `store` keeps the current user's private members when a public copy arrives. Each bulk
 * change notifies subscribers once. `putUser` only marks a pending change when the record really
 * differs, and `flushChanges` sends that one notification later.
 */
#include "stores/UserStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>

#include "records/RecordReader.hpp"

namespace nerix {

UserStore::UserStore(const InstanceDomain& instance) : instance_(instance) {}

UserRecordPtr UserStore::getUser(Snowflake id) const {
  const auto found = users_.find(id);
  return found == users_.end() ? nullptr : found->second;
}

std::vector<UserRecordPtr> UserStore::getUsers() const {
  std::vector<UserRecordPtr> users;
  users.reserve(users_.size());
  for (const auto& [id, user] : users_) users.push_back(user);
  // Copies out of the unordered map and sorts by id, so callers get a stable order.
  std::sort(users.begin(), users.end(),
            [](const UserRecordPtr& a, const UserRecordPtr& b) { return a->id() < b->id(); });
  return users;
}

UserRecordPtr UserStore::getUserByTag(std::string_view tag) const {
  // A linear scan. If two records share a tag, which one is returned depends on the map's
  // iteration order.
  for (const auto& [id, user] : users_) {
    if (user->tag() == tag) return user;
  }
  return nullptr;
}

UserRecordPtr UserStore::getCurrentUser() const {
  return currentUserId_ ? getUser(*currentUserId_) : nullptr;
}

std::string UserStore::instanceDomain() const {
  return instance_.localInstanceDomain();
}

RecordContext UserStore::recordContext() {
  RecordContext context;
  context.instanceId = instanceDomain();
  context.currentUserId = currentUserId_.value_or(Snowflake());
  context.users = this;
  return context;
}

void UserStore::handleConnectionOpen(const boost::json::value& user,
                                     const std::vector<Snowflake>& keep) {
  auto current = std::make_shared<const UserRecord>(UserRecord::fromJson(user, instanceDomain()));
  std::unordered_map<Snowflake, UserRecordPtr> users;
  users.reserve(keep.size() + 1);
  // Kept records are read from the old map before it is replaced, and ids not known now are
  // skipped.
  for (const Snowflake id : keep) {
    if (auto kept = getUser(id)) users.emplace(id, std::move(kept));
  }
  currentUserId_ = current->id();
  // Inserted after the kept users, so a stale kept copy of the current user is overwritten.
  users.insert_or_assign(current->id(), std::move(current));
  users_ = std::move(users);
  notify();
}

void UserStore::handleConnectionOpen(std::vector<UserRecordPtr> users, Snowflake currentUserId) {
  std::unordered_map<Snowflake, UserRecordPtr> loaded;
  loaded.reserve(users.size());
  for (auto& user : users) {
    const Snowflake id = user->id();
    // If `users` has a duplicate id, the later record wins.
    loaded.insert_or_assign(id, std::move(user));
  }
  users_ = std::move(loaded);
  currentUserId_ = currentUserId;
  notify();
}

void UserStore::handleUserUpdate(const boost::json::value& user, bool clearMissingOptionalFields) {
  handleUserUpdate(updatedUser(user, clearMissingOptionalFields));
}

UserRecordPtr UserStore::updatedUser(const boost::json::value& user,
                                     bool clearMissingOptionalFields) const {
  const RecordReader reader(user, "User");
  // Throws through the reader when the payload has no valid id. An unknown id gets a record built
  // from scratch instead of a merge.
  const auto existing = getUser(reader.requireSnowflake("id"));
  return existing
             ? std::make_shared<const UserRecord>(
                   existing->withUpdates(user, clearMissingOptionalFields))
             : std::make_shared<const UserRecord>(UserRecord::fromJson(user, instanceDomain()));
}

void UserStore::handleUserUpdate(UserRecordPtr user) {
  store(std::move(user));
  notify();
}

void UserStore::cacheUsers(const boost::json::array& users) {
  if (users.empty()) return;
  users_.reserve(users_.size() + users.size());
  const std::string instance = instanceDomain();
  for (const auto& user : users) {
    store(std::make_shared<const UserRecord>(UserRecord::fromJson(user, instance)));
  }
  notify();
}

void UserStore::cacheUsers(std::vector<UserRecordPtr> users) {
  if (users.empty()) return;
  for (auto& user : users) store(std::move(user));
  notify();
}

void UserStore::store(UserRecordPtr user) {
  const Snowflake id = user->id();
  // Only the current user's records are merged; other users are replaced outright.
  if (currentUserId_ == id) {
    // Public copies of the current user (authors, recipients, mentions) lack the private
    // members; the stored ones stay.
    if (const auto existing = getUser(id); existing && existing->privateFields()) {
      user = std::make_shared<const UserRecord>(user->withPrivateFieldsOf(*existing));
    }
  }
  users_.insert_or_assign(id, std::move(user));
}

void UserStore::clear() {
  users_.clear();
  currentUserId_.reset();
  notify();
}

void UserStore::putUser(UserRecordPtr user) {
  if (!user) return;
  const Snowflake id = user->id();
  const auto existing = getUser(id);
  store(std::move(user));
  // Compares the existing record with the one `store` just wrote, after any private members were
  // merged in.
  if (existing && existing->equals(*users_.at(id))) {
    // Every message carries its author: one that reads as the known user keeps that record,
    // so that nothing looks changed to those who show users.
    users_.insert_or_assign(id, existing);
    return;
  }
  // Only a real change sets the flag, so a flush after a batch of identical authors notifies no
  // one.
  pendingChange_ = true;
}

void UserStore::flushChanges() {
  if (pendingChange_) notify();
}

void UserStore::notify() {
  // The flag is cleared before notifying, so a bulk update also covers any pending `putUser`
  // change.
  pendingChange_ = false;
  changes_.notifyChanged();
}

}  // namespace nerix
