#pragma once

#include <boost/json/array.hpp>
#include <optional>

#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"
#include "records/MessageRecord.hpp"

namespace nerix {

class ClientCore;
class ChannelRecord;

// The main column of a channel: its header, its messages and the composer's state. Messages are
// rows keyed by id; after the first update of a channel only the rows that changed are sent.
//
// {"channelId"?, "header": {"title", "topic"?, "type"}?, "composer": {"enabled",
//  "placeholder"}?, "hasMoreBefore", "hasMoreAfter", "loading", "ready", "jumpTarget"?,
//  "order": [row ids], "rows": [row…], "removed": [row ids]?, "reset"?}
// A row: {"kind": "message", "id", "groupStart", "author": {"id", "name", "color"?,
//  "initials", "avatarColor", "avatar"?}, "time", "timeTitle", "content": [render nodes],
//  "edited"?, "state", "mentioned"?, "system"?, "reply"?, "attachments"?, "reactions"?} or a
//  date separator {"kind": "separator", "id": "day-YYYY-MM-DD", "label"}.
class MessagesViewModel final : public ViewModel {
 public:
  // Messages of one author within this time of each other form one group.
  static constexpr std::int64_t GROUP_WINDOW_MS = 7 * 60 * 1000;

  MessagesViewModel(ClientCore& core, ViewSink& sink);
  boost::json::object snapshot() const override;

 protected:
  boost::json::object update(const boost::json::object* previous,
                             const boost::json::object& current) const override;

 private:
  std::optional<Snowflake> currentChannelId() const;
  boost::json::object messageRow(const ChannelRecord& channel, const MessageRecord& message,
                                 bool groupStart) const;
  boost::json::object authorOf(const ChannelRecord& channel, const UserRecordPtr& user) const;

  ClientCore& core_;
  ChangeNotifier::Subscription messages_;
  ChangeNotifier::Subscription navigation_;
  ChangeNotifier::Subscription permissions_;
  ChangeNotifier::Subscription members_;
  ChangeNotifier::Subscription users_;
  ChangeNotifier::Subscription channels_;
  ChangeNotifier::Subscription references_;
  ChangeNotifier::Subscription settings_;
};

}  // namespace nerix
