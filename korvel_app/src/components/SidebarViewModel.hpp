#pragma once

#include <optional>
#include <string>

#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ClientCore;

// The sidebar: in a guild its name and the channels the user can see, under their categories;
// at home the conversations, pinned first, then the most recently active.
//
// {"kind": "guild", "guildId", "title", "entries": [{"kind": "category", "id", "name"} |
//   {"kind": "channel", "id", "name", "type": "text"|"voice"|"link", "depth", "selected",
//    "path"}]}
// {"kind": "home", "title": "Direct Messages", "entries": [{"kind": "conversation", "id",
//   "name", "type": "dm"|"group"|"notes", "initials", "color", "avatar"?, "pinned",
//   "selected", "path"}]}
class SidebarViewModel final : public ViewModel {
 public:
  SidebarViewModel(ClientCore& core, ViewSink& sink);
  boost::json::object snapshot() const override;

 private:
  boost::json::object guildSidebar(Snowflake guildId, std::optional<Snowflake> channel) const;
  boost::json::object homeSidebar(std::optional<Snowflake> channel) const;

  ClientCore& core_;
  ChangeNotifier::Subscription guilds_;
  ChangeNotifier::Subscription channels_;
  ChangeNotifier::Subscription permissions_;
  ChangeNotifier::Subscription users_;
  ChangeNotifier::Subscription relationships_;
  ChangeNotifier::Subscription pins_;
  ChangeNotifier::Subscription navigation_;
};

}  // namespace nerix
