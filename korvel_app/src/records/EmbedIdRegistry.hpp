#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace nerix {

// Gives every distinct embed a client id "embed_<n>". An embed equal to one seen before (ignoring
// its `id`) gets that embed's id again, so equal embeds compare equal across messages and across
// updates of one message. Ids are never reused for other embeds while the process lives.
class EmbedIdRegistry {
 public:
  // The process-wide registry. The client core runs on one thread, so it takes no lock.
  static EmbedIdRegistry& instance();

  std::string idFor(const boost::json::object& embed);
  // A copy of the embeds, each with its `id` member set. Throws JsonTypeError for an embed that
  // is not an object.
  boost::json::array withIds(const boost::json::array& embeds);

  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, std::string> ids_;
  std::uint64_t next_ = 0;
};

}  // namespace nerix
