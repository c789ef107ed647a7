/*
 * Builds author and message payloads and turns them into shared MessageRecord pointers, lists and
 * ready ChannelMessages windows. messageJson fills the fields a record is read from; message()
 * parses it; messages() and newestFirst() produce id ranges in either order; readyWindow feeds the
 * newest-first list to a new window's loadComplete as its first page. CaseName supplies names for
 * gtest parameterised cases.
 */
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <vector>

#include "lib/ChannelMessages.hpp"
#include "records/MessageRecord.hpp"
#include "records/RecordContext.hpp"

// Builders of message payloads and windows for the message tests.
namespace nerix::test {

// The default channel of every built message, and the channel readyWindow's window is for.
inline constexpr std::uint64_t CHANNEL = 500;

// Ids are decimal strings; global_name and avatar are JSON null.
inline boost::json::object authorJson(std::uint64_t id) {
  return boost::json::object{{"id", std::to_string(id)},
                             {"username", "user" + std::to_string(id)},
                             {"discriminator", "0001"},
                             {"global_name", nullptr},
                             {"avatar", nullptr}};
}

// An empty content becomes "m<id>", so messageJson(7) carries "m7" and each message's text
// differs. The timestamp is fixed.
inline boost::json::object messageJson(std::uint64_t id, std::uint64_t author = 2,
                                       const std::string& content = "",
                                       std::uint64_t channel = CHANNEL) {
  return boost::json::object{{"id", std::to_string(id)},
                             {"channel_id", std::to_string(channel)},
                             {"author", authorJson(author)},
                             {"type", 0},
                             {"content", content.empty() ? "m" + std::to_string(id) : content},
                             {"timestamp", "2024-01-01T00:00:00.000Z"}};
}

inline MessageRecordPtr message(std::uint64_t id, std::uint64_t author = 2,
                                const std::string& content = "") {
  // Only instanceId is set, so records built here are read without any known user.
  RecordContext context;
  context.instanceId = "nerix.test";
  return std::make_shared<const MessageRecord>(
      MessageRecord::fromJson(messageJson(id, author, content), context));
}

// Messages first..last (ids), oldest first.
inline std::vector<MessageRecordPtr> messages(std::uint64_t first, std::uint64_t last) {
  std::vector<MessageRecordPtr> out;
  // Both ends are inclusive, so messages(3, 5) gives 3, 4, 5; when first > last the list is empty.
  for (auto id = first; id <= last; ++id) out.push_back(message(id));
  return out;
}

// Takes the list by value and returns it reversed.
inline std::vector<MessageRecordPtr> newestFirst(std::vector<MessageRecordPtr> list) {
  return {list.rbegin(), list.rend()};
}

inline std::vector<std::uint64_t> ids(const std::vector<MessageRecordPtr>& list) {
  std::vector<std::uint64_t> out;
  for (const auto& m : list) out.push_back(m->id().value());
  return out;
}

// Names the cases of a parameterised table after their `name` member.
struct CaseName {
  // Shaped for gtest's name generator argument, which passes a TestParamInfo whose param must have
  // a name member that is a valid test-name identifier.
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

// A ready window holding first..last, as a first page leaves it.
inline ChannelMessages readyWindow(std::uint64_t first, std::uint64_t last,
                                   bool hasMoreBefore = true) {
  ChannelMessages::LoadResult load;
  // Fed newest first, the order the store's pages use.
  load.newMessages = newestFirst(messages(first, last));
  load.hasMoreBefore = hasMoreBefore;
  return ChannelMessages(Snowflake(CHANNEL)).loadComplete(load);
}

}  // namespace nerix::test
