#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// A message as a create request describes it (a JSON body, or a multipart form with
// "payload_json" and files), read and checked against the channel and the sender.
struct NewMessage {
  std::string content;
  std::optional<std::string> nonce;
  std::uint64_t flags = 0;
  std::optional<Snowflake> replyTo;
  std::vector<Attachment> attachments;
  std::vector<Snowflake> stickerIds;
  // The body as sent, without its files.
  boost::json::object body;
};

// Throws ApiFailure (400) for a body or form that cannot be read.
NewMessage readNewMessage(const InstanceModel& model, const ApiRequest& request,
                          const Channel& channel, const User& sender);

}  // namespace nerix::instance
