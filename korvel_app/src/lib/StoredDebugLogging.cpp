// The logger's minimum from the stored debug switch. It lives beside the storage it reads, so
// that the logger itself (korvel_base) needs no storage.
#include "lib/AppStorage.hpp"
#include "lib/Logger.hpp"

namespace nerix {

void Logger::applyStoredDebugSetting(const AppStorage& storage) {
  const auto value = storage.getItem("debugLoggingEnabled");
  setGlobalMinimum(value && *value == "true" ? LogLevel::Debug : LogLevel::Info);
}

}  // namespace nerix
