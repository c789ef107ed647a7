#pragma once

#include <string>
#include <vector>

#include "CommandStreams.hpp"
#include "lib/LocalStorage.hpp"

namespace nerix::cli {

// Signs in to the discovered instance: the password, then whatever second factor the instance
// asks for, or the wait for an e-mailed authorisation. Exit status 1 when the sign-in fails.
int runLoginCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                    CommandStreams streams);
// Signs out of the current account and wipes its local data.
int runLogoutCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams);
// Lists the accounts remembered on this device, newest first; "*" marks the current one.
int runAccountsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       CommandStreams streams);
// Makes a remembered account current.
int runSwitchCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams);
// Connects the gateway and prints each dispatch until interrupted (or the first `--until`
// event); exit status 1 when the session ends.
int runConnectCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                      CommandStreams streams);

// Connects until READY and lists the guilds in the user's folder order.
int runGuildsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams);
// Connects until READY and lists a guild's channels in order under their categories, marking
// those the user cannot view or send in.
int runChannelsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                       CommandStreams streams);
// Connects until READY and lists the direct and group conversations, the most recent first.
int runDmsCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                  CommandStreams streams);
// Connects until READY and prints a page of a channel's messages in reading order: the newest,
// those before a message, or those around one.
int runReadCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams);
// Posts one message to a channel.
int runSendCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams);
// Edits the text of one of the user's messages.
int runEditCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                   CommandStreams streams);
// Deletes a message.
int runDeleteCommand(const std::vector<std::string>& arguments, bool json, LocalStorage& storage,
                     CommandStreams streams);
// Shows the account's second-factor backup codes (`--regenerate`: replaces them first). The
// instance asks the owner to confirm their identity first; the answer comes from standard input.
int runBackupCodesCommand(const std::vector<std::string>& arguments, bool json,
                          LocalStorage& storage, CommandStreams streams);

}  // namespace nerix::cli
