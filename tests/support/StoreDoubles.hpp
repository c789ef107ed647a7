#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/InstanceDomain.hpp"
#include "lib/Navigator.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"
#include "stores/gateway/GuildSubscriptions.hpp"

// What stores take from the rest of the client, as tests steer and observe it.
namespace nerix::testing {

// The instance every test record belongs to.
inline const FixedInstanceDomain& localInstance() {
  static const FixedInstanceDomain domain("localhost");
  return domain;
}

class RecordingNavigator final : public Navigator {
 public:
  std::string currentPath() const override { return path; }
  void navigate(std::string to) override {
    navigations.push_back(to);
    path = std::move(to);
  }
  std::string path = "/channels/@me";
  std::vector<std::string> navigations;
};

class RecordingMemberRequests final : public GuildMemberRequests {
 public:
  void requestGuildMembers(const GuildMemberRequest& request) override { sent.push_back(request); }
  std::vector<GuildMemberRequest> sent;
};

class RecordingSubscriptions final : public GuildSubscriptions {
 public:
  void subscribeToGuild(Snowflake guildId) override { subscribed.push_back(guildId); }
  std::vector<Snowflake> subscribed;
};

}  // namespace nerix::testing
