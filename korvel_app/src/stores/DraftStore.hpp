#pragma once

#include <map>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class StorePersistence;

// The unsent text of each channel's composer. Saved across restarts, and kept by the storage
// reset that follows a refused session.
class DraftStore {
 public:
  explicit DraftStore(StorePersistence& persistence);
  ~DraftStore();
  DraftStore(const DraftStore&) = delete;
  DraftStore& operator=(const DraftStore&) = delete;

  // "" when the channel has none.
  std::string getDraft(Snowflake channelId) const;
  // Stores only a non-empty text that differs from the one stored.
  void createDraft(Snowflake channelId, std::string text);
  void deleteDraft(Snowflake channelId);
  // The channel was deleted.
  void deleteChannelDraft(Snowflake channelId) { deleteDraft(channelId); }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  StorePersistence& persistence_;
  std::map<Snowflake, std::string> drafts_;
  ChangeNotifier changes_;
};

}  // namespace nerix
