#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "lib/Scheduler.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class StorePersistence;

// When this user last sent a message in each channel (ms since the Unix epoch), for the
// slowmode countdown. Saved across restarts.
class SlowmodeStore {
 public:
  SlowmodeStore(StorePersistence& persistence, Scheduler& scheduler);
  ~SlowmodeStore();
  SlowmodeStore(const SlowmodeStore&) = delete;
  SlowmodeStore& operator=(const SlowmodeStore&) = delete;

  std::optional<std::int64_t> getLastSendTimestamp(Snowflake channelId) const;
  // A send now.
  void recordMessageSend(Snowflake channelId);
  void updateSlowmodeTimestamp(Snowflake channelId, std::int64_t timeMs);
  // The channel was deleted.
  void deleteChannel(Snowflake channelId);

  // What is left of a channel's slowmode of `rateLimitPerUser` seconds: 0 when none is left or
  // the user may bypass it.
  std::int64_t remainingMs(Snowflake channelId, int rateLimitPerUser, bool bypass) const;
  // The indicator's label: the remaining whole seconds (rounded up) as "mm:ss", or "hh:mm:ss"
  // from an hour on; "Slowmode" when nothing remains.
  static std::string label(std::int64_t remainingMs);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  StorePersistence& persistence_;
  Scheduler& scheduler_;
  std::map<Snowflake, std::int64_t> lastSendTimestamps_;
  ChangeNotifier changes_;
};

}  // namespace nerix
