/*
 * Keeps the open dialogs in two parallel deques, `dialogs_` and `confirmations_`, where position i
 * of one always belongs to position i of the other. `show` and `ask` append to both, and `take`
 * removes from both at the same index. Each new dialog takes the next id from a counter starting
 * at 1. Every call that changes the queue notifies subscribers once, and `confirm` does so before
 * running the callback.
 */
#include "stores/DialogStore.hpp"

#include <algorithm>

namespace nerix {

std::uint64_t DialogStore::show(std::string title, std::string text, std::string confirmText) {
  // The same news twice (a request rate limited again) is one dialog.
  for (const auto& open : dialogs_) {
    // Questions (those with `cancelText`) never match here, so only informative dialogs are
    // merged. A match returns its id without notifying.
    if (!open.cancelText && open.title == title && open.text == text &&
        open.confirmText == confirmText) {
      return open.id;
    }
  }
  const auto id = nextId_++;
  dialogs_.push_back(
      DialogRecord{id, std::move(title), std::move(text), std::move(confirmText), std::nullopt});
  // An empty function keeps `confirmations_` aligned with `dialogs_`; `confirm` then runs nothing
  // for this dialog.
  confirmations_.emplace_back();
  changes_.notifyChanged();
  return id;
}

std::uint64_t DialogStore::ask(std::string title, std::string text, std::string confirmText,
                               std::string cancelText, std::function<void()> onConfirm) {
  // Questions are never merged: each call adds a dialog because each carries its own callback.
  const auto id = nextId_++;
  dialogs_.push_back(DialogRecord{id, std::move(title), std::move(text), std::move(confirmText),
                                  std::move(cancelText)});
  confirmations_.push_back(std::move(onConfirm));
  changes_.notifyChanged();
  return id;
}

std::optional<DialogStore::Entry> DialogStore::take(std::uint64_t id) {
  const auto found = std::find_if(dialogs_.begin(), dialogs_.end(),
                                  [id](const DialogRecord& dialog) { return dialog.id == id; });
  if (found == dialogs_.end()) return std::nullopt;
  // The position found in `dialogs_` is the same position in `confirmations_`, since both deques
  // are pushed and erased together.
  const auto index = found - dialogs_.begin();
  // Both elements are moved out before the erases below remove the moved-from slots.
  Entry entry{std::move(*found), std::move(confirmations_[static_cast<std::size_t>(index)])};
  dialogs_.erase(found);
  confirmations_.erase(confirmations_.begin() + index);
  return entry;
}

bool DialogStore::confirm(std::uint64_t id) {
  auto entry = take(id);
  if (!entry) return false;
  changes_.notifyChanged();
  // After the dialog left: the confirmation may open the next one.
  if (entry->onConfirm) entry->onConfirm();
  return true;
}

bool DialogStore::dismiss(std::uint64_t id) {
  if (!take(id)) return false;
  changes_.notifyChanged();
  return true;
}

void DialogStore::clear() {
  // Returns early so clearing an empty store does not notify.
  if (dialogs_.empty()) return;
  dialogs_.clear();
  confirmations_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
