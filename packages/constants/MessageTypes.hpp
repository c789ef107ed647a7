#pragma once

#include <array>

namespace nerix::MessageTypes {

inline constexpr int DEFAULT = 0;
inline constexpr int RECIPIENT_ADD = 1;
inline constexpr int RECIPIENT_REMOVE = 2;
inline constexpr int CALL = 3;
inline constexpr int CHANNEL_NAME_CHANGE = 4;
inline constexpr int CHANNEL_ICON_CHANGE = 5;
inline constexpr int CHANNEL_PINNED_MESSAGE = 6;
inline constexpr int USER_JOIN = 7;
inline constexpr int REPLY = 19;
// Made locally (feedback of local commands) and never sent to the service.
inline constexpr int CLIENT_SYSTEM = 99;

// The types the delete action applies to.
inline constexpr std::array<int, 4> DELETABLE_MESSAGE_TYPES{DEFAULT, CHANNEL_PINNED_MESSAGE,
                                                            USER_JOIN, REPLY};

constexpr bool isDeletableMessageType(int type) {
  return type == DEFAULT || type == CHANNEL_PINNED_MESSAGE || type == USER_JOIN || type == REPLY;
}

// A user message is written by someone; every other type is a system message.
constexpr bool isUserMessageType(int type) {
  return type == DEFAULT || type == REPLY || type == CLIENT_SYSTEM;
}

}  // namespace nerix::MessageTypes
