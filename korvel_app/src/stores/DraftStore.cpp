/*
 * Keeps each channel's unsent composer text in a map that the persistence layer saves and restores
 * under the draft store's key. The constructor registers the map and the destructor unregisters
 * it, using the persisted-store spec's version or 1 when none is listed. Writes notify subscribers
 * only when the map really changes.
 */
#include "stores/DraftStore.hpp"

#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

DraftStore::DraftStore(StorePersistence& persistence) : persistence_(persistence) {
  const auto spec = StorageKeys::findPersistedStore(StorageKeys::DRAFT_STORE);
  persistence_.registerStore(std::string(StorageKeys::DRAFT_STORE), changes_,
                             {persistMap("drafts", drafts_)}, spec ? spec->version : 1);
}

DraftStore::~DraftStore() {
  persistence_.unregisterStore(StorageKeys::DRAFT_STORE);
}

std::string DraftStore::getDraft(Snowflake channelId) const {
  const auto found = drafts_.find(channelId);
  return found == drafts_.end() ? std::string() : found->second;
}

void DraftStore::createDraft(Snowflake channelId, std::string text) {
  // Empty text stores nothing and leaves any existing draft in place; `deleteDraft` is what clears
  // one.
  if (text.empty()) return;
  const auto found = drafts_.find(channelId);
  if (found != drafts_.end() && found->second == text) return;
  drafts_.insert_or_assign(channelId, std::move(text));
  changes_.notifyChanged();
}

void DraftStore::deleteDraft(Snowflake channelId) {
  // `erase` returns 0 for a channel without a draft, and that case notifies nothing.
  if (drafts_.erase(channelId) == 0) return;
  changes_.notifyChanged();
}

}  // namespace nerix
