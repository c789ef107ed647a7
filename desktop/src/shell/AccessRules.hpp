#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/CallerContext.hpp"

namespace nerix::desktop {

struct AppConfig;

// Which built-in operations a page may call. One rule set: the window "main" and three calling
// contexts (the shell's local origin, the service's web origin exactly, and every address under
// it). The shell's own commands are not governed by it.
class AccessRules {
 public:
  explicit AccessRules(const AppConfig& config);

  // The allowed operations, each as "plugin:" + service + "|" + operation.
  static std::span<const std::string_view> allowedOperations();
  static bool isOwnCommand(std::string_view command);

  // True when the caller is a page the rule set covers.
  bool coversCaller(const CallerContext& caller) const;
  // True when the caller is a page of the shell's own local origin in the main window: the
  // client's views, the only pages that may act on the client core.
  bool isLocalPage(const CallerContext& caller) const;
  // True when `operation` ("plugin:updater|check") may be called by `caller`.
  bool allows(const CallerContext& caller, std::string_view operation) const;

 private:
  std::string window_;
  std::string localOrigin_;
  std::string webOrigin_;
};

// The origin ("scheme://host[:port]") of an absolute address, in lower case; nullopt when the
// text is not an absolute address with a host.
std::optional<std::string> originOf(std::string_view url);

}  // namespace nerix::desktop
