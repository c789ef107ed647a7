#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"

namespace nerix {

// A dialog the window shows over everything else: a failure to tell, or a question to confirm.
struct DialogRecord {
  std::uint64_t id = 0;
  std::string title;
  std::string text;
  // The button that closes it (and, for a question, confirms).
  std::string confirmText;
  // Present for a question: the button that closes it without doing anything.
  std::optional<std::string> cancelText;
};

// The dialogs waiting to be seen, oldest first; the window shows the first. Actions that fail or
// need a confirmation put dialogs here; the page answers through `confirm` and `dismiss`.
class DialogStore {
 public:
  DialogStore() = default;
  DialogStore(const DialogStore&) = delete;
  DialogStore& operator=(const DialogStore&) = delete;

  const std::deque<DialogRecord>& dialogs() const { return dialogs_; }

  // A dialog that only informs; its id. One just like it already open is not added again.
  std::uint64_t show(std::string title, std::string text, std::string confirmText);
  // A question: `onConfirm` runs when the user confirms it, nothing when it is dismissed.
  std::uint64_t ask(std::string title, std::string text, std::string confirmText,
                    std::string cancelText, std::function<void()> onConfirm);
  // Closes the dialog, running its confirmation; false when no such dialog is open.
  bool confirm(std::uint64_t id);
  // Closes the dialog without its confirmation; false when no such dialog is open.
  bool dismiss(std::uint64_t id);
  // Every dialog closed unanswered (the account changed).
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  struct Entry {
    DialogRecord dialog;
    std::function<void()> onConfirm;
  };
  std::optional<Entry> take(std::uint64_t id);

  std::deque<DialogRecord> dialogs_;
  std::deque<std::function<void()>> confirmations_;
  std::uint64_t nextId_ = 1;
  ChangeNotifier changes_;
};

}  // namespace nerix
