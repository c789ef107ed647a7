/*
 * Keeps, per channel, the millisecond time of this user's last send, and derives the slowmode
 * countdown from it. The map is registered with persistence under one key, and each change fires
 * the notifier. recordMessageSend stamps the scheduler's clock, and remainingMs measures against
 * that same clock. label turns a remaining duration into the indicator text.
 */
#include "stores/SlowmodeStore.hpp"

#include <algorithm>

#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

SlowmodeStore::SlowmodeStore(StorePersistence& persistence, Scheduler& scheduler)
    : persistence_(persistence), scheduler_(scheduler) {
  // The version comes from the key table when the store is listed there, and is 1 otherwise.
  const auto spec = StorageKeys::findPersistedStore(StorageKeys::SLOWMODE_STORE);
  persistence_.registerStore(std::string(StorageKeys::SLOWMODE_STORE), changes_,
                             {persistMap("lastSendTimestamps", lastSendTimestamps_)},
                             spec ? spec->version : 1);
}

SlowmodeStore::~SlowmodeStore() {
  // Pairs with the registration in the constructor under the same key.
  persistence_.unregisterStore(StorageKeys::SLOWMODE_STORE);
}

std::optional<std::int64_t> SlowmodeStore::getLastSendTimestamp(Snowflake channelId) const {
  const auto found = lastSendTimestamps_.find(channelId);
  if (found == lastSendTimestamps_.end()) return std::nullopt;
  return found->second;
}

void SlowmodeStore::recordMessageSend(Snowflake channelId) {
  updateSlowmodeTimestamp(channelId, scheduler_.nowMs());
}

void SlowmodeStore::updateSlowmodeTimestamp(Snowflake channelId, std::int64_t timeMs) {
  // insert_or_assign overwrites an earlier stamp, so only the newest send per channel is kept.
  lastSendTimestamps_.insert_or_assign(channelId, timeMs);
  changes_.notifyChanged();
}

void SlowmodeStore::deleteChannel(Snowflake channelId) {
  // Erasing a channel without a stamp changes nothing, so no notification is fired.
  if (lastSendTimestamps_.erase(channelId) == 0) return;
  changes_.notifyChanged();
}

std::int64_t SlowmodeStore::remainingMs(Snowflake channelId, int rateLimitPerUser,
                                        bool bypass) const {
  const auto last = getLastSendTimestamp(channelId);
  // There is no wait when bypassing, when the channel has no slowmode (zero or negative seconds),
  // or when no send was recorded.
  if (bypass || rateLimitPerUser <= 0 || !last) return 0;
  const auto elapsed = scheduler_.nowMs() - *last;
  // Example: a 10 s slowmode and a send 3500 ms ago give 10000 - 3500 = 6500. Once the limit has
  // passed, the difference turns negative and is clamped to 0.
  return std::max<std::int64_t>(0, 1000LL * rateLimitPerUser - elapsed);
}

std::string SlowmodeStore::label(std::int64_t remainingMs) {
  if (remainingMs <= 0) return "Slowmode";
  // Rounds up to whole seconds: 6500 ms gives 7, and 1 ms gives 1.
  const auto seconds = (remainingMs + 999) / 1000;
  // Built by appending: GCC 12 misreports inserts into short strings at -O3 (-Wrestrict).
  const auto twoDigits = [](std::int64_t value) {
    std::string text;
    if (value < 10) text.push_back('0');
    text.append(std::to_string(value));
    return text;
  };
  std::string text;
  // Example: 3725 s gives "01:", then 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". 65 s
  // gives "01:05".
  if (seconds >= 3600) text.append(twoDigits(seconds / 3600)).append(":");
  text.append(twoDigits(seconds / 60 % 60)).append(":").append(twoDigits(seconds % 60));
  return text;
}

}  // namespace nerix
