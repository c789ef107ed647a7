#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/ChangeNotifier.hpp"
#include "lib/StorePersistence.hpp"

namespace nerix {

// Developer overrides of instance limits: a value set here is what resolution returns for the
// key, whatever the instance's rules say. Saved under "LimitOverrideStore".
class LimitOverrideStore {
 public:
  using Overrides = std::map<std::string, double, std::less<>>;

  // Restores the saved overrides and saves every change from then on. `persistence` must
  // outlive the store.
  explicit LimitOverrideStore(StorePersistence& persistence);
  ~LimitOverrideStore();
  LimitOverrideStore(const LimitOverrideStore&) = delete;
  LimitOverrideStore& operator=(const LimitOverrideStore&) = delete;

  std::optional<double> getOverride(std::string_view key) const;
  const Overrides& getAllOverrides() const { return overrides_; }
  bool hasOverrides() const { return !overrides_.empty(); }

  // Sets the override of `key`; nullopt removes it. A value that is not finite is ignored: it
  // can't be saved as JSON and is no usable limit.
  void setOverride(std::string_view key, std::optional<double> value);
  void clearOverride(std::string_view key);
  void clearAll();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  StorePersistence& persistence_;
  ChangeNotifier changes_;
  Overrides overrides_;
};

}  // namespace nerix
