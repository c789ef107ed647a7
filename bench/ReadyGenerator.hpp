#pragma once

#include <string>

// A synthetic READY payload of a heavy account, as the gateway sends it (the frame's `d`).
namespace bench {

struct ReadyShape {
  int guilds = 200;
  int channelsPerGuild = 100;
  int rolesPerGuild = 40;
  int overwritesPerChannel = 10;
  int privateChannels = 1000;
  int members = 50000;  // spread evenly over the guilds
  int users = 30000;
  int relationships = 500;
};

// A mid-sized account: 20 guilds of 50 channels, 5000 members, 100 private channels.
ReadyShape midSizedAccount();

// The current user has id 1 and is a member of every guild with a few roles.
std::string generateReadyText(const ReadyShape& shape = {});

}  // namespace bench
