#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/RecordContext.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class UserCache;

// The current user's relationship with another user: friend, blocked or a pending request.
class RelationshipRecord {
 public:
  // Puts the embedded `user` into the user cache.
  static RelationshipRecord fromJson(const boost::json::value& payload,
                                     const RecordContext& context);

  RelationshipRecord withUpdates(const boost::json::value& partial,
                                 const RecordContext& context) const;
  bool equals(const RelationshipRecord& other) const;
  // The user is written from the cache when it is known.
  boost::json::object toJSON(const UserCache* users = nullptr) const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  std::int32_t type() const { return type_; }
  Snowflake userId() const { return userId_; }
  std::optional<std::int64_t> since() const { return since_; }
  const std::optional<std::string>& nickname() const { return nickname_; }

 private:
  RelationshipRecord() = default;

  std::string instanceId_;
  Snowflake id_;
  Snowflake userId_;
  std::optional<std::int64_t> since_;
  std::optional<std::string> nickname_;
  std::int32_t type_ = 0;
};

using RelationshipRecordPtr = std::shared_ptr<const RelationshipRecord>;

}  // namespace nerix
