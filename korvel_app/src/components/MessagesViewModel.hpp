#pragma once

#include <boost/json/array.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/TimerHandle.hpp"
#include "records/MessageRecord.hpp"

namespace nerix {

class ClientCore;
class ChannelRecord;

// The main column of a channel: its header, its messages and the composer's state. Messages are
// rows keyed by id; after the first update of a channel only the rows that changed are sent.
//
// {"channelId"?, "header": {"title", "topic"?, "type"}?, "composer": {"enabled",
//  "placeholder", "draft"?, "reply": {"messageId", "author", "mentioning", "canMention"}?}?,
//  "hasMoreBefore", "hasMoreAfter", "loading", "ready", "jumpTarget"?, "order": [row ids], "rows":
//  [row…], "removed": [row ids]?, "reset"?}
// Rows are built once and kept while their message, its neighbourhood and everything a row reads
// from other stores stay the same; only rows with a relative time in them are built again as the
// clock moves.
//
// A row: {"kind": "message", "id", "groupStart", "author": {"id", "name", "color"?,
//  "initials", "avatarColor", "avatar"?}, "time", "timeTitle", "content": [render nodes],
//  "edited"?, "state", "mentioned"?, "system"?, "reply"?, "attachments"?, "reactions"?, "own"?,
//  "editing"? (the text being edited in place), "stickers"? [{"id", "name", "url"}]} or a
//  date separator {"kind": "separator", "id": "day-YYYY-MM-DD", "label"}.
class MessagesViewModel final : public ViewModel {
 public:
  // Messages of one author within this time of each other form one group.
  static constexpr std::int64_t GROUP_WINDOW_MS = 7 * 60 * 1000;
  // How often shown times are checked: every second while a relative time ("in 5 minutes") is
  // shown, else every minute (for "Today" and "Yesterday" as the day turns).
  static constexpr std::int64_t LIVE_TICK_MS = 1000;
  static constexpr std::int64_t CLOCK_TICK_MS = 60 * 1000;
  // The edge of a sticker's image, in pixels.
  static constexpr int STICKER_SIZE = 160;

  MessagesViewModel(ClientCore& core, ViewSink& sink);
  boost::json::object snapshot() const override;

  // The pinned messages of the channel show beside it until closed or another channel opens.
  void showPins(Snowflake channelId);
  void hidePins();
  // The channel whose pins panel is open.
  std::optional<Snowflake> pinsShown() const { return pinsShown_; }

 protected:
  boost::json::object update(const boost::json::object* previous,
                             const boost::json::object& current) const override;
  void snapshotTaken() override;

 private:
  // One built row and what it was built from.
  struct CachedRow {
    MessageRecordPtr message;
    bool groupStart = false;
    bool highlighted = false;
    std::int64_t today = 0;
    // The second a live row was built in; rows without a relative time ignore the clock.
    std::int64_t second = 0;
    std::uint64_t environment = 0;
    bool live = false;
    // The last snapshot that showed the row.
    std::uint64_t generation = 0;
    boost::json::object row;
  };
  const boost::json::object& cachedRow(const ChannelRecord& channel,
                                       const MessageRecordPtr& message, bool groupStart,
                                       bool highlighted, std::int64_t today) const;
  void environmentChanged();
  void tick();

  std::optional<Snowflake> currentChannelId() const;
  boost::json::object messageRow(const ChannelRecord& channel, const MessageRecord& message,
                                 bool groupStart, bool* live) const;
  boost::json::object authorOf(const ChannelRecord& channel, const UserRecordPtr& user) const;
  // The pinned messages panel: each pin's author, time and content.
  boost::json::object pinsView(const ChannelRecord& channel) const;

  ClientCore& core_;
  ChangeNotifier::Subscription messages_;
  ChangeNotifier::Subscription uploads_;
  ChangeNotifier::Subscription typing_;
  ChangeNotifier::Subscription pins_;
  std::optional<Snowflake> pinsShown_;
  ChangeNotifier::Subscription slowmode_;
  ChangeNotifier::Subscription pendingStickers_;
  ChangeNotifier::Subscription stickers_;
  ChangeNotifier::Subscription voice_;
  ChangeNotifier::Subscription scheduled_;
  ChangeNotifier::Subscription navigation_;
  ChangeNotifier::Subscription permissions_;
  ChangeNotifier::Subscription members_;
  ChangeNotifier::Subscription users_;
  ChangeNotifier::Subscription channels_;
  ChangeNotifier::Subscription references_;
  ChangeNotifier::Subscription settings_;
  ChangeNotifier::Subscription guilds_;
  ChangeNotifier::Subscription emojis_;
  ChangeNotifier::Subscription relationships_;
  ChangeNotifier::Subscription config_;
  ChangeNotifier::Subscription replies_;
  ChangeNotifier::Subscription edits_;
  // Counts changes of the stores rows read besides the messages themselves.
  std::uint64_t environment_ = 0;
  std::uint64_t channelsVersion_ = 0;
  // Rows of the shown channel by message id; a cache, so the const snapshot may fill it.
  mutable std::unordered_map<Snowflake, CachedRow> rows_;
  mutable std::uint64_t generation_ = 0;
  mutable bool showsLiveRows_ = false;
  // A slowmode countdown shows: the view is rebuilt every second.
  mutable bool slowmodeTicking_ = false;
  TimerHandle clock_;
  std::int64_t clockDelay_ = 0;
};

}  // namespace nerix
