#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/AppStorage.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "lib/PersistedProperty.hpp"

namespace nerix {

// Saves chosen properties of stores in the key-value store under the store's name, as one JSON
// record: a member per property plus "__mps__" with the record's version. Registration restores
// the saved record first, then writes the record once and again after every change of the store.
class StorePersistence {
 public:
  static constexpr std::string_view METADATA_MEMBER = "__mps__";

  explicit StorePersistence(AppStorage& storage, Logger logger = Logger("StorePersistence"))
      : storage_(storage), logger_(std::move(logger)) {}

  // Restores and starts saving. A record of another version is deleted and the defaults stay.
  // Returns false, doing nothing, when the key is registered already. The store must
  // unregister (or outlive this object) before its properties go away.
  bool registerStore(const std::string& key, ChangeNotifier& store,
                     std::vector<PersistedProperty> properties, int version = 1);
  void unregisterStore(std::string_view key);
  bool isRegistered(std::string_view key) const { return registrations_.contains(key); }

 private:
  struct Registration {
    int version;
    std::vector<PersistedProperty> properties;
    ChangeNotifier::Subscription subscription;
  };

  void restore(const std::string& key, const Registration& registration);
  void save(const std::string& key, const Registration& registration);

  AppStorage& storage_;
  Logger logger_;
  std::map<std::string, Registration, std::less<>> registrations_;
};

}  // namespace nerix
