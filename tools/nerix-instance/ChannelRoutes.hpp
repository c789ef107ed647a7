#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "ModelEditor.hpp"
#include "RouteAccess.hpp"

namespace nerix::instance {

// Channels and their messages: reading, changing and deleting channels, group DM recipients,
// the message history with its pages, sending, editing and deleting messages, and typing.
class ChannelRoutes {
 public:
  ChannelRoutes(InstanceModel& model, ModelEditor& editor);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse getChannel(const ApiCall& call);
  ApiResponse updateChannel(const ApiCall& call);
  ApiResponse deleteChannel(const ApiCall& call);
  ApiResponse addRecipient(const ApiCall& call);
  ApiResponse removeRecipient(const ApiCall& call);
  ApiResponse messages(const ApiCall& call);
  ApiResponse createMessage(const ApiCall& call);
  ApiResponse message(const ApiCall& call);
  ApiResponse editMessage(const ApiCall& call);
  ApiResponse deleteMessage(const ApiCall& call);
  ApiResponse bulkDelete(const ApiCall& call);
  ApiResponse typing(const ApiCall& call);

  // The message named by the second path parameter in a readable channel, or 404.
  const Message& existingMessage(const ApiCall& call, const Channel& channel) const;
  // The channel's guild when it is a guild channel.
  const Guild* guildOf(const Channel& channel) const;

  InstanceModel& model_;
  ModelEditor& editor_;
  RouteAccess access_;
  // Slowmode: each member's last message in each channel, in Unix milliseconds.
  std::map<std::pair<Snowflake, Snowflake>, std::int64_t> lastSend_;
};

}  // namespace nerix::instance
