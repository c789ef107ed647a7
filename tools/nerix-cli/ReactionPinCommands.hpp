#pragma once

#include <string>
#include <vector>

#include "CommandStreams.hpp"
#include "lib/LocalStorage.hpp"

namespace nerix::cli {

// Adds the signed-in user's reaction to a message. EMOJI is a standard emoji, or a custom one as
// NAME:ID.
int runReactCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                    CommandStreams streams);
// Takes the signed-in user's reaction off a message.
int runUnreactCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                      CommandStreams streams);
// Prints the channel's pinned messages, the newest pin first.
int runPinsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams);

}  // namespace nerix::cli
